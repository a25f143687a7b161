#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include <functional>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The "local-ai:progress" events of a runtime install, and the download that sends them.
namespace tarn::local_ai {

inline constexpr std::string_view kProgressEvent = "local-ai:progress";

// Where an install's events go: the commands send them to every window.
using ProgressSink = std::function<void(const Json& payload)>;

// Who an install's events come from: every event it sends, its download's too, carries the
// managed service id it was made with.
struct ProgressScope {
    ProgressSink sink;
    std::optional<std::string> service_id;
};

// Sends one event; the key "service_id" is left out without an id.
void emit_progress(const ProgressScope& scope, std::string stage, std::string message,
                   double progress);

// Streams `url` into a new file at `destination`, after each piece sending "download" with
// "{label}... {percent}%" and a progress between `start` and `end` when the length is known.
// Errors: "Download failed: {cause or status}", "Failed to create download file: {cause}",
// "Download error: {cause}", "Write error: {cause}", "Flush error: {cause}".
boost::asio::awaitable<Status>
download_archive_with_progress(platform::runtime::Runtime& runtime, const ProgressScope& scope,
                               std::string url, std::filesystem::path destination,
                               std::string label, double start, double end);

} // namespace tarn::local_ai
