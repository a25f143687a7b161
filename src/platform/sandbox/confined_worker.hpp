#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/run_program.hpp"
#include "platform/result.hpp"
#include "platform/sandbox/confined_launch.hpp"

// One program run again and again inside a namespace made once: the namespace and its helper stay
// up between runs and start each run in the folder asked for, confined as a single start is.
namespace tarn::platform::sandbox {

// Whether `launch` can keep a worker: a namespace whose helper applies Landlock.
bool can_keep_worker(const ConfinedLaunch& launch);

// Runs `program` with `arguments` in the open folder `folder` (which it must start in, as a
// single confined start checks), in a worker kept for `place` (open as `place_folder`) under
// `launch`; a worker is started when none is idle, and the place's workers are ended when its
// launch (grants, program, environment) or the folder its name leads to changes. As
// run_program_within with Streams::Capture and PastLimit::Kill: none when the run outlived `limit`;
// with a reader, standard output goes to it and the run is ended once it has read enough. The error
// is why the worker could not start (bubblewrap's own words when it refused) or the system's text.
Result<std::optional<process::ProgramExit>>
run_in_worker(const std::string& place, int place_folder, const ConfinedLaunch& launch,
              const std::filesystem::path& program, const std::vector<std::string>& arguments,
              int folder, std::chrono::milliseconds limit, const process::OutputReader& reader);

} // namespace tarn::platform::sandbox
