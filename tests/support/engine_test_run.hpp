#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_env.hpp"

// The engine objects of one test program's run. Podman's store is the machine's: two test runs,
// or the app beside them, must never share a container, network, pod, volume or image. Each run
// has an id of its own (its process id and a random suffix), given to the app through its test
// override (product/engine_names.hpp): every object a test or the app under test makes is named
// "vtt-<run>-…" and labelled "vesk-tarn.test-run=<run>".
namespace tarn::testing {

// "<pid>-<random hex>", made once per process.
const std::string& engine_test_run();

// Sets the app's override to this run (every test program does so before its first test).
void use_engine_test_run();

// `name` under this run: "vtt-<run>-" and `name`.
std::string run_object_name(std::string_view name);

// The label arguments every object of this run carries.
std::vector<std::string> run_object_labels();

// For its life the app names its engine objects as it does outside tests: held by tests of those
// names, which never reach podman.
class AppEngineNames {
public:
    AppEngineNames();

private:
    ScopedEnv unset_;
};

// Removes every container, pod, network, volume and image of a test run whose process is gone,
// and this run's own when `including_this_run`; nothing else. Answers what it removed, one
// "kind name" a line, for the test log.
std::string remove_abandoned_engine_objects(bool including_this_run);

} // namespace tarn::testing
