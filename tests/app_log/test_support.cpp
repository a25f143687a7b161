#include "test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarn::app_log::test_support {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScenarioVariable = "TARN_TEST_SCENARIO";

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

std::vector<std::string> child_environment(std::string_view scenario,
                                           const EnvironmentChanges& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables.insert_or_assign(name, *value);
        } else {
            variables.erase(name);
        }
    }
    variables.insert_or_assign(kScenarioVariable, std::string(scenario));
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

} // namespace

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream stream(read_file(path));
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool register_scenario(std::string name, std::function<int()> body) {
    return scenarios().emplace(std::move(name), std::move(body)).second;
}

ChildOutcome run_scenario_in_child(std::string_view scenario, const EnvironmentChanges& changes) {
    std::vector<std::string> environment = child_environment(scenario, changes);
    std::vector<char*> environment_pointers;
    for (auto& entry : environment) {
        environment_pointers.push_back(entry.data());
    }
    environment_pointers.push_back(nullptr);
    std::string program = "/proc/self/exe";
    char* arguments[] = {program.data(), nullptr};

    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments,
                                    environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(error_pipe[1]);
    if (spawned != 0) {
        close(error_pipe[0]);
        throw std::runtime_error("posix_spawn failed");
    }

    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t got; (got = read(error_pipe[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        outcome.standard_error.append(buffer, static_cast<std::size_t>(got));
    }
    close(error_pipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

} // namespace tarn::app_log::test_support
