/*
 * Converts detection results into one status record and back, and reduces binary paths and engine
 * output to names that can be compared. The static factories fill the record, detected_runtime
 * rebuilds the engine from it, and explanation supplies the text that required_message extends.
 */
#include "containers/detection/status.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::detection {

namespace text = platform::text;

ContainerRuntimeStatus ContainerRuntimeStatus::unavailable() {
    return {
        false,       std::nullopt, std::nullopt, "not_found", "Install or start Docker or Podman.",
        std::nullopt};
}

ContainerRuntimeStatus
ContainerRuntimeStatus::available_runtime(const DetectedContainerRuntime& detected) {
    return {true,
            detected.provider,
            detected.runtime_bin,
            "available",
            fmt::format("{} is ready.", provider_label(detected.provider)),
            std::nullopt,
            detected.rootful};
}

// The rootful flag is left at its default of false, since no engine answered.
ContainerRuntimeStatus ContainerRuntimeStatus::from_issue(const ContainerRuntimeIssue& issue) {
    return {false, issue.provider, issue.runtime_bin, issue.reason, issue.message, issue.action};
}

// The fields are public and optional, so `available` alone is not relied on: without a binary or a
// provider there is no runtime to hand back.
std::optional<DetectedContainerRuntime> ContainerRuntimeStatus::detected_runtime() const {
    if (!available || !runtime_bin || !provider) {
        return std::nullopt;
    }
    return DetectedContainerRuntime{*runtime_bin, *provider, rootful};
}

// An action made only of whitespace counts as none, which avoids a message with trailing blanks.
std::string ContainerRuntimeStatus::explanation() const {
    const bool has_action = action && !text::trim_unicode_whitespace(*action).empty();
    return has_action ? fmt::format("{} {}", message, *action) : message;
}

std::string ContainerRuntimeStatus::required_message(std::string_view feature) const {
    return fmt::format("{} requires a working container runtime. {}", feature, explanation());
}

std::string provider_label(std::string_view provider) {
    if (provider == "orbstack") {
        return "OrbStack";
    }
    if (provider == "docker") {
        return "Docker";
    }
    if (provider == "podman") {
        return "Podman";
    }
    return "Container runtime";
}

// "C:\bin\Docker.exe" becomes "C:/bin/Docker.exe", then "Docker.exe", "Docker" and finally
// "docker".
std::string runtime_display_name(std::string_view runtime_bin) {
    std::string path(runtime_bin);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string name = path;
    const auto slash = path.rfind('/');
    // A path that ends in a slash has no last component, so the whole path stays the name; the
    // same happens when the last component is not valid UTF-8.
    if (slash != std::string::npos && slash + 1 < path.size()) {
        const std::string last = path.substr(slash + 1);
        if (text::is_valid_utf8(last)) {
            name = last;
        }
    }
    if (name.ends_with(".exe")) {
        name.resize(name.size() - 4);
    }
    return text::ascii_lower(name);
}

bool is_podman_runtime(std::string_view runtime_bin) {
    return runtime_display_name(runtime_bin) == "podman";
}

bool output_mentions_orbstack(std::string_view bytes) {
    return text::ascii_lower(text::replace_invalid_utf8(bytes)).find("orbstack") !=
           std::string::npos;
}

} // namespace tarn::containers::detection
