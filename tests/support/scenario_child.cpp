#include "scenario_child.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "files.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kScenarioVariable = "TARN_TEST_SCENARIO";
constexpr auto kScenarioTimeout = std::chrono::seconds(60);

std::map<std::string, std::function<int()>, std::less<>>& scenarios() {
    static std::map<std::string, std::function<int()>, std::less<>> registered;
    return registered;
}

// Runs the requested scenario instead of the tests when this process is a scenario child.
class ScenarioDispatcher final : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv(kScenarioVariable);
        if (name == nullptr) {
            return;
        }
        const auto found = scenarios().find(std::string_view(name));
        int exit_code = 99;
        if (found == scenarios().end()) {
            std::fprintf(stderr, "unknown scenario %s\n", name);
        } else {
            exit_code = found->second();
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exit_code);
    }
};

[[maybe_unused]] const auto* const dispatcher =
    ::testing::AddGlobalTestEnvironment(new ScenarioDispatcher);

Environment child_environment(std::string_view scenario, const ScopedEnv::Changes& changes) {
    Environment environment = current_environment();
    for (const auto& [name, value] : changes) {
        if (value) {
            environment.insert_or_assign(name, *value);
        } else {
            environment.erase(name);
        }
    }
    environment.insert_or_assign(kScenarioVariable, std::string(scenario));
    return environment;
}

} // namespace

bool register_scenario(std::string name, std::function<int()> body) {
    return scenarios().emplace(std::move(name), std::move(body)).second;
}

ChildOutcome run_scenario_in_child(std::string_view scenario, const ScopedEnv::Changes& changes,
                                   const std::string& program) {
    const TempDir folder("tarn-scenario");
    const auto error_file = folder.path() / "stderr";
    auto child = ChildProcess::spawn({.argv = {program},
                                      .environment = child_environment(scenario, changes),
                                      .log_file = std::nullopt,
                                      .captured_output = std::nullopt,
                                      .error_file = error_file});
    if (!child) {
        throw std::runtime_error(child.error());
    }
    ChildOutcome outcome;
    outcome.exit_code = child->wait_for_exit(kScenarioTimeout).value_or(-1);
    outcome.standard_error = read_file(error_file);
    return outcome;
}

} // namespace tarn::testing
