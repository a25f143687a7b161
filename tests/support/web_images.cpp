#include "support/web_images.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "containers/images/image_reference.hpp"
#include "platform/crypto/sha256.hpp"
#include "product/engine_names.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"
#include "support/program_image.hpp"
#include "web/search_service/runtime.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kWebSearchBinary = TARN_FAKE_WEB_SEARCH;
constexpr const char* kCurl = "/usr/bin/curl";

std::string tag_for(const char* name, const std::string& program) {
    const std::string digest = platform::crypto::sha256_hex(read_file(program));
    return fmt::format("localhost/vesk-tarn-test-{}:{}", name, digest.substr(0, 16));
}

void tag_as(const std::string& local, const std::string& reference) {
    const auto tagged = run_podman({"tag", local, reference});
    ASSERT_TRUE(tagged.success()) << "podman tag: " << tagged.standard_error;
}

} // namespace

void provide_web_search_image() {
    const std::string tag = tag_for("web-search", kWebSearchBinary);
    ProgramImage image;
    image.programs = {{kWebSearchBinary, "/usr/local/bin/fake-web-search"}};
    image.folders = {"/etc/searxng", "/var/cache/searxng"};
    image.entrypoint = "[\"/usr/local/bin/fake-web-search\"]";
    ensure_program_image(tag, image);
    tag_as(tag, product::engine_image_name(web::search_service::kWebSearchImage));
}

void provide_web_helper_image() {
    const std::string tag = tag_for("web-helper", kCurl);
    ProgramImage image;
    image.programs = {{kCurl, "/usr/bin/curl"}};
    image.folders = {"/tmp"};
    image.entrypoint = "[\"/usr/bin/curl\"]";
    ensure_program_image(tag, image);
    tag_as(tag, containers::images::web_helper_image());
}

WebSearchServiceLock::WebSearchServiceLock()
    : fd_(::open("/tmp/vesk-tarn-web-search-service.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX);
    }
}

WebSearchServiceLock::~WebSearchServiceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace tarn::testing
