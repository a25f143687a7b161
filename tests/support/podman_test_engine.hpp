#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

// Returns why podman cannot run here, or none when `podman info` answers.
std::optional<std::string> podman_unavailable_reason();

// Where the test images' sources are cached: beside the test program.
std::filesystem::path test_images_folder();

// The local base image (busybox), imported once from a root file system tarball cached under the
// build folder. Nothing is pulled.
std::string test_base_image();

// Runs podman with the arguments and returns its exit; the test fails when it cannot start.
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

// How many processes inside the container run `command`, as its ps shows them (ended ones left
// out).
int running_in_container(const std::string& container, const std::string& command);

// Polls until nothing in the container runs `command` any more (false after 10 s).
bool ends_in_container(const std::string& container, const std::string& command);

// Polls until the container runs `command` (false after 10 s).
bool starts_in_container(const std::string& container, const std::string& command);

} // namespace tarn::testing

// Fails the running test, with the reason, when podman cannot run on this machine: the container
// tests are never skipped.
#define TARN_REQUIRE_PODMAN()                                                                      \
    do {                                                                                           \
        if (auto podman_reason = ::tarn::testing::podman_unavailable_reason()) {                   \
            FAIL() << "podman cannot run here: " << *podman_reason;                                \
        }                                                                                          \
    } while (false)
