/*
 * Builds a local image from two test programs and lends it the reference of the egress proxy's
 * image. The build runs at most once per process and leaves a tag derived from the programs'
 * bytes. Providing and withdrawing then only add or remove the second name, so switching between
 * the two states needs no rebuild.
 */
#include "support/egress_proxy_image.hpp"

#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "containers/egress_proxy/names.hpp"
#include "platform/crypto/sha256.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"
#include "support/program_image.hpp"

namespace tarn::testing {

namespace process = platform::process;

namespace {

constexpr const char* kProxyBinary = TARN_FAKE_EGRESS_PROXY;
constexpr const char* kFetchBinary = TARN_FAKE_PROXY_FETCH;

std::string image_tag() {
    // Hashing both programs gives a rebuilt one a new tag, so an image holding older bytes is not
    // taken for it.
    const std::string digest =
        platform::crypto::sha256_hex(read_file(kProxyBinary) + read_file(kFetchBinary));
    return fmt::format("localhost/vesk-tarn-test-egress-proxy:{}", digest.substr(0, 16));
}

// ASSERT_TRUE needs a function returning void; it leaves this helper, not the caller.
void require(const process::ProgramExit& exit, const std::string& what) {
    ASSERT_TRUE(exit.success()) << what << " failed: " << exit.standard_error;
}

} // namespace

std::string test_proxy_image() {
    static std::once_flag built;
    static std::string tag;
    std::call_once(built, [] {
        tag = image_tag();
        ProgramImage image;
        image.programs = {{kProxyBinary, "/usr/local/bin/fake-egress-proxy"},
                          {kFetchBinary, "/usr/local/bin/fake-proxy-fetch"}};
        // The engine writes the container names it knows into /etc/hosts; look there first.
        image.files = {{"/etc/nsswitch.conf", "hosts: files dns\n"}};
        image.folders = {"/etc/3proxy", "/vuvaviz/logs", "/tmp"};
        image.entrypoint = "[\"/usr/local/bin/fake-egress-proxy\"]";
        ensure_program_image(tag, image);
    });
    return tag;
}

void provide_proxy_image() {
    const std::string local = test_proxy_image();
    require(run_podman({"tag", local, containers::egress_proxy::proxy_image()}), "podman tag");
}

void withdraw_proxy_image() {
    const std::string reference = containers::egress_proxy::proxy_image();
    if (run_podman({"image", "exists", reference}).success()) {
        // The first argument finds the image, the second is the name to drop. With one argument
        // podman would remove every name, the local tag included.
        require(run_podman({"untag", reference, reference}), "podman untag");
    }
}

} // namespace tarn::testing
