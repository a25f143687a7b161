#include "support/podman_test_engine.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/process/host_command.hpp"
#include "support/files.hpp"
#include "support/fixture_image.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

constexpr const char* kBaseImage = "localhost/vesk-tarn-test-base:busybox";

process::ProgramExit run_checked(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    process::HostCommand command{program, arguments, process::Streams::Capture};
    auto run = process::run_program(command);
    if (!run) {
        ADD_FAILURE() << program << " cannot start: " << run.error();
        return {};
    }
    return std::move(*run);
}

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
    fs::remove_all(root);
    for (const char* folder : {"bin", "tmp", "etc", "root", "workspace"}) {
        fs::create_directories(root / folder);
    }
    fs::copy_file("/bin/busybox", root / "bin/busybox");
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
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "test-images";
    fs::create_directories(folder);
    return folder;
}

void use_test_engine_settings(const std::optional<std::string>& default_network) {
    const fs::path conf =
        test_images_folder() /
        (default_network ? fmt::format("containers-{}.conf", *default_network) : "containers.conf");
    std::string settings = "[containers]\ndefault_ulimits = [\"nofile=1024:1024\", "
                           "\"nproc=1024:1024\"]\n[engine]\nruntime = \"runc\"\n"
                           // Names resolve between containers of a network only with netavark.
                           "[network]\nnetwork_backend = \"netavark\"\n";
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
    process::HostCommand command{kPodman, {"info"}, process::Streams::Capture};
    auto run = process::run_program(command);
    if (!run) {
        return run.error();
    }
    if (!run->success()) {
        return fmt::format("podman info failed: {}", run->standard_error);
    }
    return std::nullopt;
}

std::string test_base_image() {
    static std::once_flag imported;
    std::call_once(imported, import_base_image);
    return kBaseImage;
}

process::ProgramExit run_podman(const std::vector<std::string>& arguments) {
    return run_checked(kPodman, arguments);
}

int running_in_container(const std::string& container, const std::string& command) {
    const auto listing = run_podman({"exec", container, "ps"}).standard_output;
    int count = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        count += line.ends_with(" " + command) ? 1 : 0;
    }
    return count;
}

bool ends_in_container(const std::string& container, const std::string& command) {
    for (int round = 0; round < 100; ++round) {
        if (running_in_container(container, command) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool starts_in_container(const std::string& container, const std::string& command) {
    for (int round = 0; round < 100 && running_in_container(container, command) == 0; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return running_in_container(container, command) > 0;
}

} // namespace tarn::testing
