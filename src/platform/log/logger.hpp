#pragma once

#include "platform/log/byte_sink.hpp"
#include "platform/log/record.hpp"

#include <spdlog/logger.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarn::platform::log {

// Target of records from our own code that name no more specific one.
inline constexpr std::string_view kDefaultTarget = "vesk_tarn_lib";
// Targets of the Discord client library and of the diagnostics-instrumentation library; both
// are lowered to warn by the default filter.
inline constexpr std::string_view kDiscordTarget = "discord";
inline constexpr std::string_view kTracingTarget = "tracing";

inline constexpr const char* kFilterVariable = "VESKTARN_LOG";
inline constexpr const char* kStyleVariable = "VESKTARN_LOG_STYLE";

// Turns one record into the bytes handed to the sink (a whole line, line feed included).
using RecordFormatter = std::function<std::string(const LogRecord&)>;

// Reads the filter and style variables and routes every record to standard error in the text
// layout. Called first thing at process start; later calls do nothing.
void install_process_logger();

// The logger of a target, created on first use with the filter's level for that target and
// registered with spdlog. Installs the process logger when nothing has yet.
std::shared_ptr<spdlog::logger> logger_for(std::string_view target);

// From now on every record that passes the filter is formatted by `formatter` and written to
// `sink` instead of standard error. Only the first switch takes effect; returns whether this
// call made it.
bool switch_to(RecordFormatter formatter, std::shared_ptr<ByteSink> sink);

// The part of a source path from its last "src/" or "tests/" folder on, so records name files
// relative to the checkout.
constexpr const char* source_file(const char* path) {
    const char* relative = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (p[0] == '/' && ((p[1] == 's' && p[2] == 'r' && p[3] == 'c' && p[4] == '/') ||
                            (p[1] == 't' && p[2] == 'e' && p[3] == 's' && p[4] == 't' &&
                             p[5] == 's' && p[6] == '/'))) {
            relative = p + 1;
        }
    }
    return relative;
}

} // namespace tarn::platform::log

#define TARN_LOG_AT(level, target, ...)                                                            \
    ::tarn::platform::log::logger_for(target)->log(                                                \
        ::spdlog::source_loc{::tarn::platform::log::source_file(__FILE__), __LINE__,               \
                             static_cast<const char*>(__func__)},                                  \
        level, __VA_ARGS__)

#define TARN_LOG_ERROR(target, ...) TARN_LOG_AT(::spdlog::level::err, target, __VA_ARGS__)
#define TARN_LOG_WARN(target, ...) TARN_LOG_AT(::spdlog::level::warn, target, __VA_ARGS__)
#define TARN_LOG_INFO(target, ...) TARN_LOG_AT(::spdlog::level::info, target, __VA_ARGS__)
#define TARN_LOG_DEBUG(target, ...) TARN_LOG_AT(::spdlog::level::debug, target, __VA_ARGS__)
#define TARN_LOG_TRACE(target, ...) TARN_LOG_AT(::spdlog::level::trace, target, __VA_ARGS__)
