#pragma once

#include <string>
#include <vector>

#include "platform/process/run_program.hpp"
#include "platform/result.hpp"

// Engine command lines shared by Docker, OrbStack's Docker and Podman. Each call blocks until the
// engine program exits; none has a time limit.
namespace tarn::containers::engine {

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

// True when the engine says it runs as root without a user namespace of its own (Podman's
// "rootless" false); false for an engine that does not answer.
bool engine_runs_rootful(const std::string& runtime_bin);

// Runs the engine with the arguments, output captured.
Result<platform::process::ProgramExit> run_engine(const std::string& runtime_bin,
                                                  const std::vector<std::string>& arguments);

} // namespace tarn::containers::engine
