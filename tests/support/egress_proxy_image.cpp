#include "support/egress_proxy_image.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "containers/egress_proxy/names.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/process/host_command.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

constexpr const char* kProxyBinary = TARN_FAKE_EGRESS_PROXY;
constexpr const char* kFetchBinary = TARN_FAKE_PROXY_FETCH;
constexpr const char* kLockPath = "/tmp/vesk-tarn-egress-proxy-objects.lock";

std::string image_tag() {
    const std::string digest =
        platform::crypto::sha256_hex(read_file(kProxyBinary) + read_file(kFetchBinary));
    return fmt::format("localhost/vesk-tarn-test-egress-proxy:{}", digest.substr(0, 16));
}

void require(const process::ProgramExit& exit, const std::string& what) {
    ASSERT_TRUE(exit.success()) << what << " failed: " << exit.standard_error;
}

// The program and every shared library `ldd` names, at their own paths under `root`.
void copy_with_libraries(const fs::path& program, const fs::path& root, const fs::path& at) {
    fs::create_directories((root / at.relative_path()).parent_path());
    fs::copy_file(program, root / at.relative_path(), fs::copy_options::overwrite_existing);
    process::HostCommand ldd{"ldd", {program.string()}, process::Streams::Capture};
    auto listing = process::run_program(ldd);
    ASSERT_TRUE(listing && listing->success()) << "ldd " << program;
    std::istringstream lines(listing->standard_output);
    for (std::string line; std::getline(lines, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const fs::path library = line.substr(slash, line.find(' ', slash) - slash);
        fs::create_directories((root / library.relative_path()).parent_path());
        fs::copy_file(library, root / library.relative_path(),
                      fs::copy_options::overwrite_existing);
    }
}

void build_image(const std::string& tag, const std::string& base_image) {
    const fs::path root = test_images_folder() / fmt::format("egress-proxy-root.{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root);
    // The base image's root file system, taken from the engine itself.
    const std::string extract = fmt::format("egress-proxy-base-{}", ::getpid());
    require(run_podman({"create", "--name", extract, base_image}), "podman create");
    const fs::path base_tar = root.string() + ".tar";
    require(run_podman({"export", "-o", base_tar.string(), extract}), "podman export");
    run_podman({"rm", "-f", extract});
    process::HostCommand untar{
        "tar", {"-C", root.string(), "-xf", base_tar.string()}, process::Streams::Capture};
    auto unpacked = process::run_program(untar);
    ASSERT_TRUE(unpacked && unpacked->success()) << "tar -x of the base image";
    copy_with_libraries(kProxyBinary, root, "/usr/local/bin/fake-egress-proxy");
    copy_with_libraries(kFetchBinary, root, "/usr/local/bin/fake-proxy-fetch");
    // The engine writes the container names it knows into /etc/hosts; look there first.
    write_file(root / "etc/nsswitch.conf", "hosts: files dns\n");
    for (const char* folder : {"etc/3proxy", "vuvaviz/logs", "tmp"}) {
        fs::create_directories(root / folder);
    }
    process::HostCommand pack{
        "tar", {"-C", root.string(), "-cf", base_tar.string(), "."}, process::Streams::Capture};
    auto packed = process::run_program(pack);
    ASSERT_TRUE(packed && packed->success()) << "tar -c of the proxy image";
    require(run_podman({"import", "--change", "ENTRYPOINT [\"/usr/local/bin/fake-egress-proxy\"]",
                        base_tar.string(), tag}),
            "podman import");
    fs::remove(base_tar);
    fs::remove_all(root);
}

} // namespace

std::string test_proxy_image() {
    static std::once_flag built;
    static std::string tag;
    std::call_once(built, [] {
        tag = image_tag();
        // Taken before the lock below, which the base image's import takes as well.
        const std::string base_image = test_base_image();
        const fs::path lock_path = test_images_folder() / "import.lock";
        const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0) << "cannot open " << lock_path;
        ::flock(lock, LOCK_EX);
        if (!run_podman({"image", "exists", tag}).success()) {
            build_image(tag, base_image);
        }
        ::close(lock);
    });
    return tag;
}

void provide_proxy_image() {
    const std::string local = test_proxy_image();
    require(run_podman({"tag", local, containers::egress_proxy::kProxyImage}), "podman tag");
}

void withdraw_proxy_image() {
    if (run_podman({"image", "exists", containers::egress_proxy::kProxyImage}).success()) {
        require(run_podman({"untag", containers::egress_proxy::kProxyImage,
                            containers::egress_proxy::kProxyImage}),
                "podman untag");
    }
}

ProxyObjectsLock::ProxyObjectsLock() : fd_(::open(kLockPath, O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX);
    }
}

ProxyObjectsLock::~ProxyObjectsLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace tarn::testing
