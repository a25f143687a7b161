/*
 * Runs the container fetch against a real Podman container that serves pages on its own loopback.
 * SetUp starts the container, fills it with files and CGI scripts, records it with the runtime
 * under the agent's name and routes the public-looking site name to its port; TearDown removes it.
 * The tests then fetch through that agent and compare contents, cut bodies and refusals.
 */
#include "web/fetch/container_fetch.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"
#include "support/web_images.hpp"
#include "support/web_network.hpp"

namespace tarn::web::fetch {
namespace {

using testing::run_podman;

constexpr const char* kSite = "www.public-site.test";

// An agent container, recorded as the runtime records it, that serves pages itself on its own
// loopback (busybox httpd), where the helper sharing its network reaches them.
class ContainerWebFetch : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        testing::provide_web_helper_image();
        // Clears away a container of the same name. The result is not checked, since there may be
        // nothing to remove.
        run_podman({"rm", "-f", container_});
        // The sleep keeps the container alive for ten minutes, which bounds how long a test may
        // take.
        const auto started = run_podman(
            {"run", "-d", "--name", container_, testing::test_base_image(), "sleep", "600"});
        ASSERT_TRUE(started.success()) << started.standard_error;
        // The text passes through three readers: the C++ literal, the printf that writes a script
        // and the printf inside that script. Four backslashes before r shrink to two, then to one,
        // which the script prints as a carriage return. One redirect sends LOCATION and the other
        // Location, so header names must match in either case.
        const auto served = run_podman(
            {"exec", container_, "sh", "-c",
             "mkdir -p /www/cgi-bin && printf '<p>inside</p>' > /www/page.html && "
             "head -c 524288 /dev/zero | tr '\\0' a > /www/exact.txt && "
             "head -c 700000 /dev/zero > /www/big.txt && "
             "printf '#!/bin/sh\\nprintf \"HTTP/1.1 302 Found\\\\r\\\\nLOCATION: "
             "/page.html\\\\r\\\\n\\\\r\\\\n\"\\n' "
             "> /www/cgi-bin/start && "
             "printf '#!/bin/sh\\nprintf \"HTTP/1.1 302 Found\\\\r\\\\nLocation: "
             "http://10.0.0.1/admin\\\\r\\\\n\\\\r\\\\n\"\\n' "
             "> /www/cgi-bin/private && "
             "printf '#!/bin/sh\\nprintf \"HTTP/1.1 200 OK\\\\r\\\\nContent-Length: "
             "700000\\\\r\\\\n\\\\r\\\\n\"\\nhead -c 700000 /dev/zero\\n' "
             "> /www/cgi-bin/huge && chmod +x /www/cgi-bin/* && httpd -p 127.0.0.1:8080 -h /www"});
        ASSERT_TRUE(served.success()) << served.standard_error;
        // The name and the engine binary are what the fetch gets to know about the container; the
        // other fields keep their defaults.
        containers::runtime::ContainerInfo info;
        info.container_name = container_;
        info.runtime_bin = testing::kPodman;
        runtime_.record_container(agent_, info);
        // The port has to match the one httpd listens on above.
        routes_.route(kSite, 8080);
    }
    // A zero timeout kills the container at once instead of waiting for sleep to react to a stop
    // signal.
    void TearDown() override { run_podman({"rm", "-f", "-t", "0", container_}); }

    WebFetchResult fetch(const std::string& url) {
        return container_web_fetch(runtime_, agent_, url, *guard_, routes_.network());
    }
    std::string site(const std::string& path) const {
        return fmt::format("http://{}{}", kSite, path);
    }

    // The process id keeps agents of test runs going on side by side apart.
    std::string agent_ = fmt::format("web-fetch-{}", ::getpid());
    std::string container_ = testing::run_object_name("web-fetch");
    containers::runtime::ContainerRuntime runtime_{std::nullopt};
    testing::RoutedWebNetwork routes_;
    std::shared_ptr<policies::network::NetworkGuardState> guard_ =
        testing::test_network_guard({true, "recommended", {"blocked.test"}, {}, std::nullopt});
};

TEST_F(ContainerWebFetch, APageThroughARedirectFromTheAgentsNetwork) {
    auto result = fetch(site("/cgi-bin/start"));
    EXPECT_TRUE(result.success) << result.content;
    // The relative location is resolved against the site, and the result names the page finally
    // reached.
    EXPECT_EQ(result.url, site("/page.html"));
    EXPECT_EQ(result.content, "<p>inside</p>");
    EXPECT_EQ(result.content_type, "text/html");
    EXPECT_EQ(result.format, "html");
    EXPECT_FALSE(result.truncated);
    // A body of exactly the cap counts as cut.
    result = fetch(site("/exact.txt"));
    EXPECT_TRUE(result.success) << result.content;
    // The host fetch reports a body of this same size as whole, so the flag means slightly
    // different things in the two.
    EXPECT_EQ(result.content, std::string(524'288, 'a'));
    EXPECT_TRUE(result.truncated);
}

// 16 MiB of zeros sent as about 16 KiB of gzip, which curl decodes: the body is still cut at the
// cap.
TEST_F(ContainerWebFetch, ADecodedBodyIsCutAtTheCap) {
    const auto served = run_podman(
        {"exec", container_, "sh", "-c",
         "head -c 16777216 /dev/zero | gzip > /www/zeros.gz && "
         "printf '#!/bin/sh\\nprintf \"HTTP/1.1 200 OK\\\\r\\\\nContent-Type: text/html\\\\r\\\\n"
         "Content-Encoding: gzip\\\\r\\\\n\\\\r\\\\n\"\\ncat /www/zeros.gz\\n' "
         "> /www/cgi-bin/bomb && chmod +x /www/cgi-bin/bomb"});
    ASSERT_TRUE(served.success()) << served.standard_error;
    const auto result = fetch(site("/cgi-bin/bomb"));
    EXPECT_TRUE(result.success) << result.content.substr(0, 200);
    EXPECT_EQ(result.content.size(), 524'288u);
    // Zeros throughout prove that the decoded body came back, since a gzip stream starts with
    // non-zero bytes.
    EXPECT_EQ(result.content.find_first_not_of('\0'), std::string::npos);
    EXPECT_TRUE(result.truncated);
}

TEST_F(ContainerWebFetch, RefusalsAndFailuresAreAnswers) {
    // The result names the private address the redirect led to, whereas the host fetch names the
    // page that was asked for.
    auto result = fetch(site("/cgi-bin/private"));
    EXPECT_EQ(result.content, "Only public web addresses are allowed.");
    EXPECT_EQ(result.url, "http://10.0.0.1/admin");
    for (const auto& c : testing::refused_web_addresses()) {
        EXPECT_EQ(fetch(c.url).content, c.error) << c.url;
    }
    // A server that honours the range sends the first part; one that does not is stopped by curl.
    result = fetch(site("/big.txt"));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.content.size(), 524'288u);
    EXPECT_TRUE(result.truncated);
    // This script ignores the range and announces 700,000 bytes, more than the cap of 524,288.
    // Error 63 is curl's code for exceeding the maximum file size, and it makes the fetch fail
    // instead of returning a cut body.
    result = fetch(site("/cgi-bin/huge"));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.content.starts_with("Web helper failed: curl: (63)")) << result.content;
    result = fetch(site("/missing"));
    EXPECT_EQ(result.content, fmt::format("HTTP 404 fetching {}", site("/missing")));
    EXPECT_EQ(result.format, "text");

    // An unknown agent is answered with a record as well, and the URL in it stays as given.
    result = container_web_fetch(runtime_, "nobody", site("/missing"), *guard_, routes_.network());
    EXPECT_EQ(result.content, "No container for agent 'nobody'");
    EXPECT_EQ(result.url, site("/missing"));
}

} // namespace
} // namespace tarn::web::fetch
