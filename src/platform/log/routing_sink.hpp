#pragma once

#include "platform/log/byte_sink.hpp"
#include "platform/log/logger.hpp"

#include <spdlog/sinks/sink.h>

#include <memory>
#include <mutex>

namespace tarn::platform::log {

// The one sink behind every target's logger: text lines on standard error until switched,
// then the switched formatter and byte sink.
class RoutingSink final : public spdlog::sinks::sink {
public:
    explicit RoutingSink(bool colour);

    bool switch_to(RecordFormatter formatter, std::shared_ptr<ByteSink> sink);

    void log(const spdlog::details::log_msg& message) override;
    void flush() override;
    // The layouts are fixed; spdlog patterns and formatters do not apply.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    struct Route {
        RecordFormatter formatter;
        std::shared_ptr<ByteSink> sink;
    };

    std::shared_ptr<const Route> current_route() const;
    void write_standard_error(const LogRecord& record);

    const bool colour_;
    mutable std::mutex route_mutex_;
    std::shared_ptr<const Route> route_;
    std::mutex standard_error_mutex_;
};

} // namespace tarn::platform::log
