#include "platform/log/logger.hpp"

#include "platform/log/level_filter.hpp"
#include "platform/log/routing_sink.hpp"
#include "platform/log/text_layout.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace tarn::platform::log {

namespace {

struct ProcessLogger {
    LevelFilter filter;
    std::shared_ptr<RoutingSink> sink;
    std::mutex loggers_mutex;
};

ProcessLogger& process_logger() {
    static ProcessLogger* const logger = [] {
        const bool colour = colour_enabled(parse_colour_style(std::getenv(kStyleVariable)),
                                           isatty(STDERR_FILENO) == 1);
        // Never destroyed: records may still be emitted while statics are torn down.
        return new ProcessLogger{LevelFilter::from_variable(std::getenv(kFilterVariable)),
                                 std::make_shared<RoutingSink>(colour),
                                 {}};
    }();
    return *logger;
}

std::shared_ptr<spdlog::logger> find_or_create(ProcessLogger& state, std::string_view target) {
    std::lock_guard lock(state.loggers_mutex);
    const std::string name(target);
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto logger = std::make_shared<spdlog::logger>(name, state.sink);
    logger->set_level(state.filter.level_for(target));
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // Registered behind our back in the meantime: use that one.
        if (auto registered = spdlog::get(name)) {
            return registered;
        }
    }
    return logger;
}

} // namespace

void install_process_logger() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Plain spdlog calls land on the same sink under the crate-wide target.
        spdlog::set_default_logger(find_or_create(process_logger(), kDefaultTarget));
    });
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    install_process_logger();
    return find_or_create(process_logger(), target);
}

bool switch_to(RecordFormatter formatter, std::shared_ptr<ByteSink> sink) {
    install_process_logger();
    return process_logger().sink->switch_to(std::move(formatter), std::move(sink));
}

} // namespace tarn::platform::log
