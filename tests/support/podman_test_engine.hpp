#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "platform/process/run_program.hpp"

namespace tarn::testing {

inline constexpr const char* kPodman = "/usr/bin/podman";

// Points CONTAINERS_CONF at the test engine settings (runc, lowered default ulimits, the netavark
// network backend, and `default_network` when given), for this process and all it starts. Every
// test program does so before its first test; a test that needs its own default network calls it
// again, and once more without one when done.
void use_test_engine_settings(const std::optional<std::string>& default_network = std::nullopt);

// Returns why podman cannot run here, or none when `podman info` answers. The first answer of a
// process also removes what test runs whose process is gone left (support/engine_test_run.hpp).
std::optional<std::string> podman_unavailable_reason();

// Where the test images' sources are cached: beside the test program.
std::filesystem::path test_images_folder();

// The local base image (busybox), imported once from a root file system tarball cached under the
// build folder. Nothing is pulled.
std::string test_base_image();

// Removes this run's engine objects and those abandoned by others, when this process ran podman;
// every test program does so after its last test, whether the tests passed or not.
void remove_this_runs_engine_objects();

// Runs podman with the arguments and returns its exit; the test fails when it cannot start or
// still runs after a minute (then killed). What `run`, `create` and `network|volume|pod|container
// create` make carries this run's label.
platform::process::ProgramExit run_podman(const std::vector<std::string>& arguments);

// Sets the mount `allowlist`, then starts the container of `agent` on `workspace` from the test
// base image through `call` (a command name and its arguments to an answer with `ok` and
// `value`: a harness's commands or a window's); fails with the refused command's answer.
template <typename Call>
::testing::AssertionResult start_agent_container(const Call& call, const std::string& agent,
                                                 const std::filesystem::path& workspace,
                                                 const Json& allowlist) {
    const auto allowed = call("set_mount_allowlist", Json{{"allowlist", allowlist}});
    if (!allowed.ok) {
        return ::testing::AssertionFailure() << "set_mount_allowlist: " << allowed.value.dump();
    }
    const auto started = call("start_container", Json{{"botId", agent},
                                                      {"workspacePath", workspace.string()},
                                                      {"image", test_base_image()}});
    if (!started.ok) {
        return ::testing::AssertionFailure() << "start_container: " << started.value.dump();
    }
    return ::testing::AssertionSuccess();
}

// What the engine says of each object (`podman inspect` of its state), for the message of a wait
// that ran out of time.
std::string engine_state(const std::vector<std::string>& objects);

// Polls `done` until it holds or `limit` has passed, which is well under the test's own time
// limit; running out fails with what was waited for, for how long, and what `state` last said.
::testing::AssertionResult wait_on_engine(std::string_view what, std::chrono::seconds limit,
                                          const std::function<bool()>& done,
                                          const std::function<std::string()>& state);

// How many processes inside the container run `command`, as its ps shows them (ended ones left
// out).
int running_in_container(const std::string& container, const std::string& command);

// Polls until nothing in the container runs `command` any more (fails after 20 s with its ps).
::testing::AssertionResult ends_in_container(const std::string& container,
                                             const std::string& command);

// Polls until the container runs `command` (fails after 20 s with its ps).
::testing::AssertionResult starts_in_container(const std::string& container,
                                               const std::string& command);

} // namespace tarn::testing

// Fails the running test, with the reason, when podman cannot run on this machine: the container
// tests are never skipped.
#define TARN_REQUIRE_PODMAN()                                                                      \
    do {                                                                                           \
        if (auto podman_reason = ::tarn::testing::podman_unavailable_reason()) {                   \
            FAIL() << "podman cannot run here: " << *podman_reason;                                \
        }                                                                                          \
    } while (false)
