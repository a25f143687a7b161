#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/run_program.hpp"
#include "platform/result.hpp"

// Engine command lines shared by Docker, OrbStack's Docker and Podman. Each call blocks until the
// engine program exits or its time is up.
namespace tarn::containers::engine {

// How long an engine call may run; none is no limit. A quick call (inspect, list, stop, remove,
// rename, network changes) answers in seconds even on a busy machine, so a hung engine is stopped
// with a clear error instead of holding its caller for good; a pull, a build or a `run` that may
// pull takes as long as the download does.
struct EngineWait {
    std::optional<std::chrono::milliseconds> limit;
};

inline constexpr EngineWait kQuickEngineCall{std::chrono::minutes(2)};
inline constexpr EngineWait kAsLongAsItTakes{};

// The trimmed standard error, or the trimmed standard output when that is empty.
std::string command_output_details(const platform::process::ProgramExit& output);

Status pull_image(const std::string& runtime_bin, const std::string& image);

// False for any failing exit; an error only when the engine cannot be started.
Result<bool> image_exists(const std::string& runtime_bin, const std::string& image);
Result<bool> container_exists(const std::string& runtime_bin, const std::string& name);

// False also when the engine says the container is missing.
Result<bool> container_is_running(const std::string& runtime_bin, const std::string& name);

// Succeeds also when the container is already gone.
Status force_remove_named_container(const std::string& runtime_bin, const std::string& name);

// The `info` arguments that print Podman's "rootless" flag.
std::vector<std::string> rootless_info_arguments();

// True when the answer to those arguments says the engine runs as root without a user namespace of
// its own ("false").
bool rootless_answer_is_rootful(std::string_view answer);

// Asks the engine with those arguments; false for an engine that does not answer.
bool engine_runs_rootful(const std::string& runtime_bin);

// Runs the engine with the arguments, output captured. A quick call still running at its limit is
// killed and answers an error naming the command and the limit.
Result<platform::process::ProgramExit> run_engine(const std::string& runtime_bin,
                                                  const std::vector<std::string>& arguments,
                                                  EngineWait wait = kQuickEngineCall);

} // namespace tarn::containers::engine
