#include "platform/log/routing_sink.hpp"

#include "platform/log/text_layout.hpp"

#include <cstdio>

namespace tarn::platform::log {

namespace {

Level level_of(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return Level::trace;
    case spdlog::level::debug:
        return Level::debug;
    case spdlog::level::info:
        return Level::info;
    case spdlog::level::warn:
        return Level::warn;
    default:
        return Level::error;
    }
}

LogRecord record_of(const spdlog::details::log_msg& message) {
    LogRecord record;
    record.level = level_of(message.level);
    record.target = std::string_view(message.logger_name.data(), message.logger_name.size());
    record.message = std::string_view(message.payload.data(), message.payload.size());
    record.time = message.time;
    if (!message.source.empty()) {
        if (message.source.filename != nullptr) {
            record.file = message.source.filename;
        }
        record.line = static_cast<std::uint32_t>(message.source.line);
        // Our targets are module paths, so a located call's module is its target.
        record.module = record.target;
    }
    return record;
}

} // namespace

RoutingSink::RoutingSink(bool colour) : colour_(colour) {}

bool RoutingSink::switch_to(RecordFormatter formatter, std::shared_ptr<ByteSink> sink) {
    std::lock_guard lock(route_mutex_);
    if (route_) {
        return false;
    }
    route_ = std::make_shared<const Route>(Route{std::move(formatter), std::move(sink)});
    return true;
}

std::shared_ptr<const RoutingSink::Route> RoutingSink::current_route() const {
    std::lock_guard lock(route_mutex_);
    return route_;
}

void RoutingSink::log(const spdlog::details::log_msg& message) {
    const LogRecord record = record_of(message);
    if (const auto route = current_route()) {
        // Failures of the switched sink are its own to report; nothing is retried.
        (void)route->sink->write(route->formatter(record));
        return;
    }
    write_standard_error(record);
}

void RoutingSink::write_standard_error(const LogRecord& record) {
    const std::string line = format_text_line(record, colour_);
    std::lock_guard lock(standard_error_mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void RoutingSink::flush() {
    if (const auto route = current_route()) {
        (void)route->sink->flush();
        return;
    }
    std::fflush(stderr);
}

} // namespace tarn::platform::log
