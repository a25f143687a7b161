/*
 * Renders one logger record as a JSON text line, with absent optional fields written as null and
 * the time taken at the moment of formatting.
 */
#include "app_log/record_line.hpp"

#include "platform/log/utc_time.hpp"

#include <nlohmann/json.hpp>

namespace tarn::app_log {

namespace {

template <class T> nlohmann::json or_null(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

} // namespace

std::string format_record_line(const platform::log::LogRecord& record) {
    nlohmann::json line = nlohmann::json::object();
    line["file"] = or_null(record.file);
    line["level"] = platform::log::level_name(record.level);
    line["line"] = or_null(record.line);
    line["message"] = record.message;
    line["module"] = or_null(record.module);
    line["source"] = "native";
    line["target"] = record.target;
    line["ts"] = platform::log::format_utc_millis(std::chrono::system_clock::now());
    // An indent of -1 keeps the object on one line; the replace handler avoids the exception that
    // the default one throws on ill-formed UTF-8.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return text;
}

} // namespace tarn::app_log
