/*
 * Checks the HTTP client against a loopback server that records the requests it gets. The tests
 * compare both ends of an exchange: what the server saw and what the client returned. An answer
 * with any status that arrives whole is a response, while a refused connection, a timeout or a
 * body over the limit is an error whose text begins with the method and URL.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/http_server.hpp"
#include "platform/http/client.hpp"

namespace tarn::platform::http {
namespace {

using testing::HttpReply;
using testing::HttpRequestSeen;
using testing::LoopbackHttpServer;

// The spaces around "yes" are deliberate: the client must hand the value back without them.
void answer_created(const HttpRequestSeen&, HttpReply& reply) {
    reply.send(201, "hello", {{"Content-Type", "text/plain"}, {"X-Reply", " yes "}});
}

Request request_to(std::string url, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

TEST(HttpClientTest, SendsTheMethodHeadersAndBodyAndReadsTheAnswer) {
    LoopbackHttpServer server;
    server.route("/path", answer_created);
    Client client;
    struct Case {
        const char* method;
        std::string body;
    };
    // All rows go through one client, so nothing of one request may leak into the next. The bare
    // DELETE follows a POST with a body, and the last POST, with an empty body, follows a PUT of
    // 70,000 bytes.
    const Case cases[] = {{"GET", ""},
                          {"POST", "{\"a\":1}"},
                          {"DELETE", ""},
                          {"PUT", std::string(70'000, 'b')},
                          {"POST", ""}};
    for (const Case& sent : cases) {
        SCOPED_TRACE(sent.method);
        Request request = request_to(server.url("/path?q=1"), sent.method);
        request.headers = {{"X-Test", "1"}};
        request.body = sent.body;
        auto response = client.send(request);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 201);
        EXPECT_EQ(response->body, "hello");
        // Asked for in other letter case than the server sent, as header names do not depend on
        // case.
        EXPECT_EQ(response->header("content-type"), "text/plain");
        EXPECT_EQ(response->header("X-REPLY"), "yes");
        EXPECT_EQ(response->header("X-Missing"), std::nullopt);

        // The newest entry belongs to this row, since send returns only after the server has
        // answered.
        const HttpRequestSeen received = server.requests().back();
        EXPECT_EQ(received.method, sent.method);
        EXPECT_EQ(received.target, "/path?q=1");
        EXPECT_EQ(received.header("X-Test"), "1");
        EXPECT_EQ(received.header("Expect"), std::nullopt) << "no 100-continue round trip";
        EXPECT_EQ(received.body, sent.body);
    }
}

TEST(HttpClientTest, ABodyPastItsLimitFailsAndOneAtTheLimitArrives) {
    LoopbackHttpServer server;
    server.route("/big", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, std::string(100'000, 'z'), {});
    });
    Client client;
    Request request = request_to(server.url("/big"));
    // The limit is inclusive: 100,000 bytes pass at 100,000. One byte less and the send fails as a
    // whole, with no shortened body returned.
    request.max_body_bytes = 100'000;
    auto whole = client.send(request);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->body.size(), 100'000U);

    request.max_body_bytes = 99'999;
    auto refused = client.send(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "GET " + server.url("/big") + " failed: the body is larger than 99999 bytes");
}

TEST(HttpClientTest, ErrorStatusesAreResponses) {
    LoopbackHttpServer server;
    server.route("/", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(500, "oops"); });
    Client client;
    auto response = client.send(request_to(server.url("/")));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "oops");
}

TEST(HttpClientTest, ServerThatNeverAnswersEndsInATimeoutError) {
    LoopbackHttpServer server;
    // The handler takes the request but sends nothing and keeps the connection open, so only the
    // client's own timeout can end the exchange.
    server.route("/slow",
                 [](const HttpRequestSeen&, HttpReply& reply) { reply.hold_until_closed(); });
    Client client;
    Request request = request_to(server.url("/slow"));
    request.timeout = std::chrono::milliseconds(200);
    auto response = client.send(request);
    ASSERT_FALSE(response);
    // Only the beginning and the words "timed out" are compared, leaving the rest of the reason
    // free to vary.
    EXPECT_TRUE(response.error().starts_with("GET " + server.url("/slow") + " failed: "))
        << response.error();
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

TEST(HttpClientTest, RefusedConnectionIsAnErrorAndTheClientStaysUsable) {
    const testing::RefusingPort refusing;
    const std::string closed_url = refusing.url("/");
    // The same client is used again after the refusal, to show that a failed POST does not spoil
    // the GET that follows.
    Client client;
    Request post = request_to(closed_url, "POST");
    post.body = "x";
    auto refused = client.send(post);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("POST " + closed_url + " failed: ")) << refused.error();

    LoopbackHttpServer server;
    server.route("/", answer_created);
    auto answered = client.send(request_to(server.url("/")));
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->body, "hello");
}

} // namespace
} // namespace tarn::platform::http
