/*
 * Gives container tests a podman with fixed settings, a local base image and helpers that wait on
 * processes inside containers. Podman calls made through run_podman get this run's labels where
 * they create something, then go to run_checked, which bounds their time. use_test_engine_settings
 * has to come before the first podman call, because podman takes the settings from the environment
 * it inherits. Files shared by parallel test programs are written under a name holding the process
 * id and then renamed. A flag set by run_podman decides whether there is anything to remove at the
 * end.
 */
#include "support/podman_test_engine.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/crypto/sha256.hpp"
#include "platform/process/host_command.hpp"
#include "support/engine_test_run.hpp"
#include "support/files.hpp"
#include "support/fixture_image.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

constexpr const char* kBaseImage = "localhost/vesk-tarn-test-base:busybox";

// Whether this process ran podman, so has objects of its own to remove at its end.
std::atomic<bool> podman_ran{false};

// One podman call on a loaded machine takes seconds; one that hangs fails the test long before
// the test's own time limit, saying which call it was.
constexpr std::chrono::seconds kPodmanCallLimit{60};

// A program that cannot start or outlives the limit is recorded as a test failure, and an empty
// exit is returned so that the caller goes on. ADD_FAILURE is used because the ASSERT macros need
// a void function. A nonzero exit is no failure here: the caller judges it.
process::ProgramExit run_checked(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    process::HostCommand command{program, arguments, process::Streams::Capture};
    auto run = process::run_program_within(command, kPodmanCallLimit, process::PastLimit::Kill);
    if (!run) {
        ADD_FAILURE() << program << " cannot start: " << run.error();
        return {};
    }
    // The outer result says whether the program started; the inner one is empty when the limit
    // passed first.
    if (!*run) {
        ADD_FAILURE() << fmt::format("{} {} still ran after {} s", program,
                                     fmt::join(arguments, " "), kPodmanCallLimit.count());
        return {};
    }
    return std::move(**run);
}

// The assertion leaves only this function, so the caller's next statement still runs after a
// failure.
void require_success(const process::ProgramExit& exit, std::string_view what) {
    ASSERT_TRUE(exit.success()) << what << " failed: " << exit.standard_error;
}

// A busybox root file system as a tarball, made once per build folder.
fs::path busybox_rootfs_tarball() {
    const fs::path tarball = test_images_folder() / "busybox-rootfs.tar";
    if (fs::exists(tarball)) {
        return tarball;
    }
    // Test processes run side by side: each builds in its own folder and renames at the end.
    const fs::path root = test_images_folder() / fmt::format("busybox-rootfs.{}", ::getpid());
    // A process that died earlier may have had the same id and left its folder behind.
    fs::remove_all(root);
    for (const char* folder : {"bin", "tmp", "etc", "root", "workspace"}) {
        fs::create_directories(root / folder);
    }
    // Only the binary is copied, without shared libraries, so the host's busybox has to be
    // statically linked to run in the container.
    fs::copy_file("/bin/busybox", root / "bin/busybox");
    // Busybox chooses its applet by the name it is called with, so each listed name becomes a link
    // to it. The target is relative and holds wherever the root is unpacked. The name "busybox" is
    // skipped because that file already exists and creating the link would throw.
    const auto applets = run_checked("/bin/busybox", {"--list"});
    std::istringstream names(applets.standard_output);
    for (std::string name; std::getline(names, name);) {
        if (!name.empty() && name != "busybox") {
            fs::create_symlink("busybox", root / "bin" / name);
        }
    }
    write_file(root / "etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    write_file(root / "etc/group", "root:x:0:\n");
    const fs::path partial = fmt::format("{}.{}.partial", tarball.string(), ::getpid());
    require_success(run_checked("tar", {"-C", root.string(), "-cf", partial.string(), "."}),
                    "tar of the busybox root");
    // The partial file lies in the same folder, so the rename is atomic and other processes see
    // either no tarball or a whole one. If two build at once, the later rename replaces the
    // earlier file.
    fs::rename(partial, tarball);
    fs::remove_all(root);
    return tarball;
}

void import_base_image() {
    const fs::path tarball = busybox_rootfs_tarball();
    ensure_fixture_image(
        {.tag = kBaseImage,
         // The root's layout is fixed here: its busybox is what varies between machines.
         .content_hash = platform::crypto::sha256_hex(read_file("/bin/busybox")),
         .check = {"/bin/sh", "-c", "test -x /bin/busybox && test -d /workspace"},
         .build = [&](const std::string& name, const std::vector<std::string>& changes) {
             // The order matters to podman: the options first, then the tarball, then the image
             // name. Each change needs its own --change.
             std::vector<std::string> import = {"import", "--change", "CMD [\"/bin/sh\"]"};
             for (const auto& change : changes) {
                 import.insert(import.end(), {"--change", change});
             }
             import.insert(import.end(), {tarball.string(), name});
             require_success(run_podman(import), "podman import");
         }});
}

} // namespace

fs::path test_images_folder() {
    // Resolves the running program's own path, so the folder does not depend on the working
    // directory, and test programs in one folder share it.
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "test-images";
    fs::create_directories(folder);
    return folder;
}

void use_test_engine_settings(const std::optional<std::string>& default_network) {
    // Each default network has a file of its own: "net1" gives containers-net1.conf. A program
    // using another network, or none, therefore does not replace it.
    const fs::path conf =
        test_images_folder() /
        (default_network ? fmt::format("containers-{}.conf", *default_network) : "containers.conf");
    std::string settings = "[containers]\ndefault_ulimits = [\"nofile=1024:1024\", "
                           "\"nproc=1024:1024\"]\n[engine]\nruntime = \"runc\"\n"
                           // Names resolve between containers of a network only with netavark.
                           "[network]\nnetwork_backend = \"netavark\"\n";
    // The text so far ends inside the [network] table, which is where this key belongs; a table
    // added after that one would capture it.
    if (default_network) {
        settings += fmt::format("default_network = \"{}\"\n", *default_network);
    }
    // Test programs run side by side: each writes its own copy and renames it into place, so the
    // engine never reads a half-written file.
    const fs::path partial = fmt::format("{}.{}", conf.string(), ::getpid());
    write_file(partial, settings);
    fs::rename(partial, conf);
    ::setenv("CONTAINERS_CONF", conf.c_str(), 1);
}

std::optional<std::string> podman_unavailable_reason() {
    if (!fs::exists(kPodman)) {
        return fmt::format("{} is not installed", kPodman);
    }
    // Called directly and not through run_podman, so asking whether podman works does not set
    // podman_ran.
    process::HostCommand command{kPodman, {"info"}, process::Streams::Capture};
    auto run = process::run_program(command);
    if (!run) {
        return run.error();
    }
    if (!run->success()) {
        return fmt::format("podman info failed: {}", run->standard_error);
    }
    // What killed test runs left is gone before this run makes anything.
    static std::once_flag cleaned;
    // Runs once per process, and only after podman has answered, since the removal needs a working
    // engine.
    std::call_once(cleaned, [] {
        if (const auto removed = remove_abandoned_engine_objects(false); !removed.empty()) {
            std::fprintf(stderr, "Removed what earlier test runs left in podman:\n%s",
                         removed.c_str());
        }
    });
    return std::nullopt;
}

std::string test_base_image() {
    static std::once_flag imported;
    // Later calls return the name without importing again. If the import throws, the next call
    // tries again; a failure merely recorded with gtest counts as done.
    std::call_once(imported, import_base_image);
    return kBaseImage;
}

process::ProgramExit run_podman(const std::vector<std::string>& arguments) {
    // Set before the call, so that objects left by a call that fails or is killed are still
    // removed at the end.
    podman_ran = true;
    // What the arguments create carries this run's label, after the words of the command.
    std::size_t command_words = 0;
    // Counts the words before the place for the labels: {"run", "--rm", image} gives 1 and
    // {"network", "create", name} gives 2. The labels cannot go at the end, because podman passes
    // what follows the image name to the container's own command. Other commands stay at 0 and run
    // unchanged.
    if (!arguments.empty() && (arguments[0] == "run" || arguments[0] == "create")) {
        command_words = 1;
    } else if (arguments.size() > 1 && arguments[1] == "create" &&
               (arguments[0] == "network" || arguments[0] == "volume" || arguments[0] == "pod" ||
                arguments[0] == "container")) {
        command_words = 2;
    }
    if (command_words == 0) {
        return run_checked(kPodman, arguments);
    }
    std::vector<std::string> labelled(arguments.begin(), arguments.begin() + command_words);
    const auto labels = run_object_labels();
    labelled.insert(labelled.end(), labels.begin(), labels.end());
    labelled.insert(labelled.end(), arguments.begin() + command_words, arguments.end());
    return run_checked(kPodman, labelled);
}

// Matches the end of each ps line, where the command with its arguments stands, so "sleep 100"
// also counts a line ending in "sh -c sleep 100". An empty listing gives 0, which
// ends_in_container takes as ended.
int running_in_container(const std::string& container, const std::string& command) {
    const auto listing = run_podman({"exec", container, "ps"}).standard_output;
    int count = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        count += line.ends_with(" " + command) ? 1 : 0;
    }
    return count;
}

std::string engine_state(const std::vector<std::string>& objects) {
    std::string state;
    for (const auto& object : objects) {
        const auto inspected =
            run_podman({"inspect", "--format",
                        "{{.Name}}: {{if .State}}{{.State.Status}} exit {{.State.ExitCode}} "
                        "{{.State.Error}}{{end}}",
                        object});
        // An object that cannot be inspected still gets its entry, with podman's error instead of
        // its state.
        state += inspected.success() ? inspected.standard_output
                                     : fmt::format("{}: {}", object, inspected.standard_error);
    }
    return state;
}

::testing::AssertionResult wait_on_engine(std::string_view what, std::chrono::seconds limit,
                                          const std::function<bool()>& done,
                                          const std::function<std::string()>& state) {
    // The steady clock keeps the limit right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested first, so it is tried at least once even with a limit of 0. The
    // limit is looked at only between tries: a slow `done` can overrun it by the length of one
    // call, and a last try that succeeds late still counts as success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return ::testing::AssertionFailure()
                   << "waited " << limit.count() << " s for " << what << "; last seen:\n"
                   << state();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionSuccess();
}

namespace {

::testing::AssertionResult wait_in_container(const std::string& container,
                                             const std::string& command, bool running) {
    // One comparison serves both directions: with two matching processes the condition holds when
    // waiting for a start and fails when waiting for an end. The state is gathered only if time
    // runs out.
    return wait_on_engine(
        fmt::format("{} to {} in {}", command, running ? "run" : "end", container),
        std::chrono::seconds(20),
        [&] { return (running_in_container(container, command) > 0) == running; },
        [&] {
            return engine_state({container}) +
                   run_podman({"exec", container, "ps"}).standard_output;
        });
}

} // namespace

::testing::AssertionResult ends_in_container(const std::string& container,
                                             const std::string& command) {
    return wait_in_container(container, command, false);
}

::testing::AssertionResult starts_in_container(const std::string& container,
                                               const std::string& command) {
    return wait_in_container(container, command, true);
}

void remove_this_runs_engine_objects() {
    // A program whose tests made no run_podman call ends without a removal pass.
    if (!podman_ran) {
        return;
    }
    if (const auto removed = remove_abandoned_engine_objects(true); !removed.empty()) {
        std::fprintf(stderr, "Removed this test run's podman objects:\n%s", removed.c_str());
    }
}

} // namespace tarn::testing
