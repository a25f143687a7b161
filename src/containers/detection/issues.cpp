/*
 * Builds the issue records for engines that are installed but unusable, and decides which of two
 * issues is kept. The reason text ties both halves together: the builders write endings such as
 * "_timeout", and runtime_issue_priority ranks by the same text, so a reason must be changed in
 * both places.
 */
#include "containers/detection/issues.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"

namespace tarn::containers::detection {

namespace {

// The whole path is searched, so a folder is enough: "/opt/OrbStack/bin/docker" counts although
// the binary is named docker.
bool binary_mentions_orbstack(const std::string& runtime_bin) {
    std::string path = runtime_bin;
    std::replace(path.begin(), path.end(), '\\', '/');
    return platform::text::ascii_lower(path).find("orbstack") != std::string::npos;
}

} // namespace

ContainerRuntimeIssue docker_unavailable_issue(const std::string& runtime_bin,
                                               const platform::process::ProgramExit* output,
                                               bool timed_out) {
    // The null test must come first, because a timed-out probe passes no output; the path is then
    // the only hint left.
    const bool output_says_orbstack =
        output != nullptr && (output_mentions_orbstack(output->standard_output) ||
                              output_mentions_orbstack(output->standard_error));
    const bool orbstack = output_says_orbstack || binary_mentions_orbstack(runtime_bin);
    const std::string provider = orbstack ? "orbstack" : "docker";
    if (timed_out) {
        // The provider is the prefix of the reason, giving "docker_timeout" or "orbstack_timeout";
        // both rank 3.
        return {runtime_bin, provider, provider + "_timeout",
                fmt::format("{} is installed, but it did not respond in time.",
                            provider_label(provider)),
                orbstack ? "Restart OrbStack, then try again." : "Restart Docker, then try again."};
    }
    return {runtime_bin, provider, provider + "_not_running",
            orbstack ? "OrbStack is installed, but it is not running."
                     : "Docker is installed, but the Docker engine is not running.",
            orbstack ? "Start OrbStack, then try again." : "Start Docker, then try again."};
}

ContainerRuntimeIssue podman_unavailable_issue(const std::string& runtime_bin, bool timed_out) {
    if (timed_out) {
        return {runtime_bin, "podman", "podman_timeout",
                "Podman is installed, but it did not respond in time.",
                "Restart Podman, then try again."};
    }
    return {runtime_bin, "podman", "podman_not_ready",
            "Podman is installed, but it is not ready to run containers.",
            "Start Podman, then try again."};
}

int runtime_issue_priority(std::string_view reason) {
    if (reason.ends_with("_not_running")) {
        return 1;
    }
    if (reason == "podman_not_ready") {
        return 2;
    }
    if (reason.ends_with("_timeout")) {
        return 3;
    }
    return 4;
}

ContainerRuntimeIssue choose_runtime_issue(std::optional<ContainerRuntimeIssue> current,
                                           ContainerRuntimeIssue issue) {
    // Ties keep the earlier candidate: of two Docker paths that are both not running, 1 <= 1 holds
    // and the first stays. A Docker timeout (3) gives way to "podman_not_ready" (2).
    if (current &&
        runtime_issue_priority(current->reason) <= runtime_issue_priority(issue.reason)) {
        return std::move(*current);
    }
    return issue;
}

} // namespace tarn::containers::detection
