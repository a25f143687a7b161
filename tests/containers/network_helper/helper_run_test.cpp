#include "containers/network_helper/web_fetch_once.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "containers/network_helper/helper_protocol.hpp"
#include "fakes/http_server.hpp"
#include "support/eventually.hpp"
#include "support/loopback_egress_proxy.hpp"

namespace tarn::containers::network_helper {
namespace {

using namespace std::chrono_literals;

// The helper's engine stands in as a shell running the given script with the configuration on
// its standard input.
Result<NetworkHelperResponse> run_script(const std::string& script,
                                         std::chrono::milliseconds limit = 5000ms) {
    return run_network_helper_container("/bin/sh", {"-c", script}, "url = \"http://e.test/\"\n",
                                        limit);
}

TEST(NetworkHelperRun, TheReplyIsReadFromStandardOutput) {
    const auto reply = run_script(
        "read line; printf 'HTTP/1.1 200 OK\\r\\nX-Config: %s\\r\\n\\r\\nbody' \"$line\"");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->headers.at("x-config"), "url = \"http://e.test/\"");
    EXPECT_EQ(reply->body, "body");
}

// A helper that prints without end is stopped once the head and the body cap are in.
TEST(NetworkHelperRun, TheReplyIsReadToTheBodyCap) {
    const auto reply = run_script("printf 'HTTP/1.1 200 OK\\r\\n\\r\\n'; exec cat /dev/zero");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body.size(), kHelperBodyLimit);
    EXPECT_EQ(reply->body.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(run_script("exec yes 'X-A: 1'").error(),
              "Web helper returned an invalid HTTP response");
}

// Through the egress proxy an https page comes through a CONNECT tunnel; the proxy's answer to
// the CONNECT is not the page's. Here curl tunnels a plain page the same way ("proxytunnel").
TEST(NetworkHelperRun, ATunnelledPageAnswersWithItsOwnHead) {
    testing::LoopbackHttpServer origin;
    origin.route("/page", [](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(404, "<p>gone</p>", {{"Content-Type", "text/html"}});
    });
    testing::LoopbackEgressProxy proxy;
    ASSERT_FALSE(proxy.url().empty()) << proxy.error();
    const std::string config =
        build_fetch_helper_config(origin.url("/page"), kHelperBodyLimit) + "proxytunnel = true\n";
    const auto reply = run_network_helper_container(
        "/usr/bin/env", {"-i", "http_proxy=" + proxy.url(), "/usr/bin/curl", "-K", "-"}, config,
        10000ms);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 404);
    ASSERT_TRUE(reply->headers.contains("content-type"));
    EXPECT_EQ(reply->headers.at("content-type"), "text/html");
    EXPECT_EQ(reply->body, "<p>gone</p>");
    EXPECT_TRUE(testing::eventually([&] { return !proxy.log_lines().empty(); }));
    EXPECT_EQ(proxy.log_lines(), std::vector<std::string>{"127.0.0.1 00000"});
}

TEST(NetworkHelperRun, FailuresNameTheHelper) {
    EXPECT_EQ(
        run_script("echo ' \"curl: (6) Could not resolve host: e.test\" ' >&2; exit 6").error(),
        "Web helper failed: curl: (6) Could not resolve host: e.test");
    EXPECT_EQ(run_script("printf 'no reply'").error(),
              "Web helper returned an invalid HTTP response");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_script("sleep 30", 300ms).error(), "Web helper timed out after 300ms");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    const auto missing = run_network_helper_container("/nonexistent/podman", {}, "", 1000ms);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to start web helper container: "))
        << missing.error();
}

} // namespace
} // namespace tarn::containers::network_helper
