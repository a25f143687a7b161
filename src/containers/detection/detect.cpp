/*
 * Walks a list of engine binaries in order, runs a short info command with each, and reduces the
 * answers to one ContainerRuntimeStatus. A candidate yields a detected engine, an issue or
 * CandidateMissing. The first detected engine ends the walk; issues are ranked through
 * choose_runtime_issue, and the winner is reported only when no engine answered. Nothing is cached
 * between calls, so a new detection probes again while the calling thread waits.
 */
#include "containers/detection/detect.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "containers/detection/issues.hpp"
#include "containers/engine/engine_commands.hpp"
#include "platform/process/host_command.hpp"

namespace tarn::containers::detection {

namespace process = platform::process;

namespace {

// A bare name such as "docker" is not judged here, because only starting it shows whether it
// resolves. For an absolute path a failed status call counts as absent, and so does a dangling
// link, since status follows links.
bool absolute_candidate_is_absent(const std::string& candidate) {
    const std::filesystem::path path(candidate);
    if (!path.is_absolute()) {
        return false;
    }
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return error || !std::filesystem::exists(status);
}

RuntimeCandidateStatus docker_candidate_status(const std::string& candidate) {
    auto outcome = run_runtime_probe(candidate, {"info", "--format", "{{.OperatingSystem}}"});
    if (const auto* exit = std::get_if<process::ProgramExit>(&outcome)) {
        if (exit->success()) {
            // The binary path alone does not settle the provider: /usr/bin/docker is reported as
            // "orbstack" when the engine's operating system text mentions it.
            return DetectedContainerRuntime{
                candidate, output_mentions_orbstack(exit->standard_output) ? "orbstack" : "docker"};
        }
        // The finished exit is passed on because its output may still identify OrbStack even
        // though the probe failed.
        return docker_unavailable_issue(candidate, exit, false);
    }
    if (std::holds_alternative<ProbeTimedOut>(outcome)) {
        return docker_unavailable_issue(candidate, nullptr, true);
    }
    // Only ProbeSpawnFailed is left at this point.
    return CandidateMissing{};
}

RuntimeCandidateStatus podman_candidate_status(const std::string& candidate,
                                               const std::string& name) {
    // The probe a start needs anyway: whether the engine runs rootful.
    auto outcome = run_runtime_probe(candidate, engine::rootless_info_arguments());
    if (const auto* exit = std::get_if<process::ProgramExit>(&outcome)) {
        if (exit->success()) {
            return DetectedContainerRuntime{
                candidate, name, engine::rootless_answer_is_rootful(exit->standard_output)};
        }
        return podman_unavailable_issue(candidate, false);
    }
    if (std::holds_alternative<ProbeTimedOut>(outcome)) {
        return podman_unavailable_issue(candidate, true);
    }
    return CandidateMissing{};
}

} // namespace

// Absolute paths come before bare names, so Podman at /usr/bin/podman wins over a Docker that only
// the bare name reaches.
std::vector<std::string> runtime_candidates() {
    std::vector<std::string> candidates;
    for (const char* candidate :
         {"/usr/bin/docker", "/usr/local/bin/docker", "/snap/bin/docker", "/usr/bin/podman",
          "/usr/local/bin/podman", "/snap/bin/podman", "docker", "podman"}) {
        push_runtime_candidate(candidates, candidate);
    }
    return candidates;
}

void push_runtime_candidate(std::vector<std::string>& candidates, std::string candidate) {
    if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
        candidates.push_back(std::move(candidate));
    }
}

RuntimeProbeOutcome run_runtime_probe(const std::string& candidate,
                                      const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds limit) {
    auto command = process::host_exec::async_host_command_in_dir(candidate, std::nullopt);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.streams = process::Streams::Capture;
    // The result has two layers: the outer one is empty when the program could not be run, the
    // inner one when the limit passed first.
    auto run = process::run_program_within(command, limit);
    if (!run) {
        return ProbeSpawnFailed{};
    }
    if (!*run) {
        return ProbeTimedOut{};
    }
    return std::move(**run);
}

RuntimeCandidateStatus detect_runtime_candidate_status(const std::string& candidate) {
    const std::string name = runtime_display_name(candidate);
    if (name == "docker") {
        return docker_candidate_status(candidate);
    }
    return podman_candidate_status(candidate, name);
}

// Probes run one after another, so eight candidates that all hang at 10 seconds each take about 80
// seconds.
ContainerRuntimeStatus detect_container_runtime_status(const std::vector<std::string>& candidates) {
    std::optional<ContainerRuntimeIssue> best_issue;
    for (const std::string& candidate : candidates) {
        if (absolute_candidate_is_absent(candidate)) {
            continue;
        }
        auto status = detect_runtime_candidate_status(candidate);
        if (const auto* detected = std::get_if<DetectedContainerRuntime>(&status)) {
            return ContainerRuntimeStatus::available_runtime(*detected);
        }
        // CandidateMissing matches neither branch and leaves the best issue as it was.
        if (auto* issue = std::get_if<ContainerRuntimeIssue>(&status)) {
            best_issue = choose_runtime_issue(std::move(best_issue), std::move(*issue));
        }
    }
    return best_issue ? ContainerRuntimeStatus::from_issue(*best_issue)
                      : ContainerRuntimeStatus::unavailable();
}

} // namespace tarn::containers::detection
