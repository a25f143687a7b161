/*
 * Appends log entries from native code and from the frontend to one shared file as JSON lines.
 * Both append methods gather their fields in an EntryFields, let entry_line sanitize and serialise
 * them, and pass the finished line to write_bytes. Serialising happens before the lock is taken,
 * so threads wait for each other just during the write and flush.
 */
#include "app_log/state.hpp"

#include "app_log/sanitize.hpp"
#include "platform/log/utc_time.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tarn::app_log {

namespace {

// Holds views and a raw pointer, so the caller's strings and context must outlive the entry_line
// call. A null context is written as JSON null.
struct EntryFields {
    std::string_view source;
    std::string_view level;
    std::string_view target;
    std::string_view event;
    std::string_view message;
    const Json* context;
};

// The entry as one line, keys in ascending order; the error is the serialiser's text.
Result<std::string> entry_line(const EntryFields& fields) {
    nlohmann::json entry = nlohmann::json::object();
    entry["ts"] = platform::log::format_utc_millis(std::chrono::system_clock::now());
    entry["source"] = fields.source;
    entry["level"] = normalize_level(fields.level);
    entry["target"] = fields.target;
    entry["event"] = fields.event;
    entry["message"] = sanitize_message(fields.message);
    entry["context"] =
        fields.context == nullptr ? nlohmann::json() : sanitize_value(*fields.context);
    // dump() uses the strict handler here and throws on ill-formed UTF-8. Catching it turns a bad
    // text into an error for the caller, with nothing written.
    try {
        std::string line = entry.dump();
        line += '\n';
        return line;
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

} // namespace

Result<std::shared_ptr<AppLogState>> AppLogState::open(const std::filesystem::path& path) {
    auto file = BufferedLogFile::open_for_append(path);
    if (!file) {
        return fail(fmt::format("Failed to open app log file: {}", file.error()));
    }
    return std::make_shared<AppLogState>(path, std::move(*file));
}

AppLogState::AppLogState(std::filesystem::path path, std::unique_ptr<LogFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

Status AppLogState::append_native_event(std::string_view level, std::string_view target,
                                        std::string_view event, std::string_view message,
                                        const Json& context) {
    const auto line = entry_line({"native", level, target, event, message, &context});
    if (!line) {
        return fail(fmt::format("Failed to serialize native app log entry: {}", line.error()));
    }
    return write_bytes(*line);
}

Status AppLogState::append_frontend_entry(const FrontendAppLogEntry& entry) {
    // Points into the caller's entry, which lives until the line has been built.
    const Json* context = entry.context ? &*entry.context : nullptr;
    const auto line =
        entry_line({"frontend", entry.level, entry.target, entry.event, entry.message, context});
    if (!line) {
        return fail(fmt::format("Failed to serialize app log entry: {}", line.error()));
    }
    return write_bytes(*line);
}

Status AppLogState::write_bytes(std::string_view bytes) {
    // One lock spans the write and the flush, so lines from two threads cannot interleave.
    std::lock_guard lock(writer_mutex_);
    if (poisoned_) {
        return fail("App log writer lock poisoned");
    }
    try {
        auto written = file_->write_all(bytes);
        if (written) {
            // The flush runs after a successful write, and its result takes over the variable, so
            // one check below covers both steps.
            written = file_->flush();
        }
        if (!written) {
            // An ordinary write error leaves the state usable, and the next call tries again.
            return fail(fmt::format("Failed to write app log: {}", written.error()));
        }
        return {};
    } catch (const std::exception& error) {
        // After an exception the file object's condition is unknown, so later calls are refused.
        // Nothing in this class resets the flag.
        poisoned_ = true;
        return fail(fmt::format("Failed to write app log: {}", error.what()));
    } catch (...) {
        poisoned_ = true;
        return fail("Failed to write app log: unknown error");
    }
}

} // namespace tarn::app_log
