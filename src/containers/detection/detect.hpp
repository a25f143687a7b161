#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "containers/detection/status.hpp"
#include "platform/process/run_program.hpp"

namespace tarn::containers::detection {

inline constexpr std::chrono::seconds kProbeLimit{10};

struct ProbeTimedOut {};
struct ProbeSpawnFailed {};
using RuntimeProbeOutcome =
    std::variant<platform::process::ProgramExit, ProbeTimedOut, ProbeSpawnFailed>;

// The candidate cannot be started: skipped without an issue.
struct CandidateMissing {};
using RuntimeCandidateStatus =
    std::variant<DetectedContainerRuntime, ContainerRuntimeIssue, CandidateMissing>;

// The fixed probe order; no environment variable changes it.
std::vector<std::string> runtime_candidates();

// Appends `candidate` unless an equal text is already listed.
void push_runtime_candidate(std::vector<std::string>& candidates, std::string candidate);

// Runs the candidate with the arguments, output captured, for at most the probe limit. A probe
// that outlives the limit is abandoned, not killed.
RuntimeProbeOutcome run_runtime_probe(const std::string& candidate,
                                      const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds limit = kProbeLimit);

// Blocking; probes one candidate.
RuntimeCandidateStatus detect_runtime_candidate_status(const std::string& candidate);

// Blocking; probes the candidates in order and stops at the first engine that answers. Never
// fails.
ContainerRuntimeStatus
detect_container_runtime_status(const std::vector<std::string>& candidates = runtime_candidates());

} // namespace tarn::containers::detection
