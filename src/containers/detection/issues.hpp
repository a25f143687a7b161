#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "containers/detection/status.hpp"
#include "platform/process/run_program.hpp"

namespace tarn::containers::detection {

// `output` is the finished probe's, none when it timed out.
ContainerRuntimeIssue docker_unavailable_issue(const std::string& runtime_bin,
                                               const platform::process::ProgramExit* output,
                                               bool timed_out);

ContainerRuntimeIssue podman_unavailable_issue(const std::string& runtime_bin, bool timed_out);

// Smaller is more important: "_not_running" 1, "podman_not_ready" 2, "_timeout" 3, else 4.
int runtime_issue_priority(std::string_view reason);

// The new issue replaces the current one only when it ranks strictly higher.
ContainerRuntimeIssue choose_runtime_issue(std::optional<ContainerRuntimeIssue> current,
                                           ContainerRuntimeIssue issue);

} // namespace tarn::containers::detection
