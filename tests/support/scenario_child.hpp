#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scoped_env.hpp"

namespace tarn::testing {

struct ChildOutcome {
    int exit_code = -1;
    std::string standard_error;
};

// Runs a registered scenario in a fresh copy of this test program (so process-wide state such
// as the process logger starts from nothing) with the environment changed by `changes`, and
// collects its exit code and standard error; its standard output is discarded. `program` is
// where the copy is started from: this test program's file, or another name of it.
ChildOutcome run_scenario_in_child(std::string_view scenario, const ScopedEnv::Changes& changes,
                                   const std::string& program = "/proc/self/exe");

// Registers a scenario body; its result is the child's exit code. Use at namespace scope.
bool register_scenario(std::string name, std::function<int()> body);

} // namespace tarn::testing
