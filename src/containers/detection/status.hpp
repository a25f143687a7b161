#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"

namespace tarn::containers::detection {

// The engine that answered a probe.
struct DetectedContainerRuntime {
    std::string runtime_bin;
    std::string provider;
    // Podman running as root without a user namespace of its own, as its probe answered.
    bool rootful = false;
};

// Why one candidate cannot be used.
struct ContainerRuntimeIssue {
    std::string runtime_bin;
    std::string provider;
    std::string reason;
    std::string message;
    std::string action;
};

struct ContainerRuntimeStatus {
    bool available = false;
    std::optional<std::string> provider;
    std::optional<std::string> runtime_bin;
    std::string reason;
    std::string message;
    std::optional<std::string> action;
    // Not shown: kept so that a start needs no second probe.
    bool rootful = false;

    // "not_found": no candidate gave an engine or an issue.
    static ContainerRuntimeStatus unavailable();
    static ContainerRuntimeStatus available_runtime(const DetectedContainerRuntime& detected);
    static ContainerRuntimeStatus from_issue(const ContainerRuntimeIssue& issue);

    std::optional<DetectedContainerRuntime> detected_runtime() const;
    // The message, followed by the action when there is one.
    std::string explanation() const;
    // The error of a feature that needs an engine when this status has none.
    std::string required_message(std::string_view feature) const;
};

// "OrbStack", "Docker", "Podman", else "Container runtime".
std::string provider_label(std::string_view provider);

// The binary's last path component ("\" read as "/"), without a trailing ".exe", lower-cased.
std::string runtime_display_name(std::string_view runtime_bin);

bool is_podman_runtime(std::string_view runtime_bin);

bool output_mentions_orbstack(std::string_view bytes);

} // namespace tarn::containers::detection

TARN_JSON_RECORD(tarn::containers::detection::ContainerRuntimeStatus, available, provider,
                 runtime_bin, reason, message, action);
