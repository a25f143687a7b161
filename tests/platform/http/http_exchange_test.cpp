/*
 * Drives the HTTP client against servers on the loopback interface and checks what an exchange
 * hands back: the head, the body pieces and the text of a failure. A test registers a route
 * handler, starts an exchange, then waits for the head before it reads the body. Handlers run
 * while the test body is still reading, so the two sides take turns through semaphores captured by
 * reference. A result is tested before it is dereferenced, and an ASSERT guards the steps that
 * would be meaningless after a failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <semaphore>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "fakes/http_server.hpp"
#include "platform/http/client.hpp"

namespace tarn::platform::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequestSeen;
using testing::LoopbackHttpServer;

// Upper bound for the semaphore waits and polling loops below. They go on as soon as their
// condition holds, so a passing run doesn't spend this time; it only keeps a stuck one from
// hanging there.
constexpr auto kPatience = 60s;

// Sets the timeout field explicitly instead of relying on the default of Request. Tests that need
// a limit, a proxy or a connect timeout change the returned request before starting it.
Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    request.timeout = std::chrono::milliseconds(0);
    return request;
}

// Reads until the body has grown by `size` bytes or ended.
std::string read_at_least(Exchange& exchange, std::size_t size) {
    std::string got;
    // One piece sent by the server may arrive as several chunks, "fi" and "rst" for example, so
    // this gathers until the size is reached. Whole chunks are appended, so the result can be
    // longer than asked; callers compare the full text, which exposes such a surplus.
    while (got.size() < size) {
        auto chunk = exchange.wait_chunk();
        // The result is tested before `end` is read from it, because a failed one holds no chunk.
        // Both cases record a failure without leaving the test, and the caller gets what had
        // arrived.
        if (!chunk || chunk->end) {
            ADD_FAILURE() << (chunk ? "body ended early" : chunk.error());
            break;
        }
        got += chunk->bytes;
    }
    return got;
}

// Appends chunks until one is flagged as the end, whose own bytes are not added. An error is
// recorded as a test failure and the partial body returned, so the caller's comparison has
// something to show.
std::string read_to_end(Exchange& exchange) {
    std::string got;
    while (true) {
        auto chunk = exchange.wait_chunk();
        if (!chunk) {
            ADD_FAILURE() << chunk.error();
            return got;
        }
        if (chunk->end) {
            return got;
        }
        got += chunk->bytes;
    }
}

// Gives each offset a predictable letter, so lost, repeated or reordered data shows up. The
// multiplication alone repeats every 26 bytes; the division shifts the sequence every 251. Offset
// 251 gives (1757 + 1) % 26 = 16, 'q', where the product alone would give 'p'. Offset 16384 gives
// 'p' and offset 0 gives 'a', so a dropped 16 KiB block is visible.
char pattern_byte(std::size_t offset) {
    return static_cast<char>('a' + (offset * 7 + offset / 251) % 26);
}

// The handler spends one permit per piece and a fourth one to end the body. The test releases a
// permit just before it reads, so a client that held pieces back until the body was complete would
// never deliver the first one.
TEST(HttpExchangeTest, StreamsEachPieceWhileTheServerIsStillSending) {
    LoopbackHttpServer server;
    std::counting_semaphore<> next_piece(0);
    server.route("/events", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200, {{"Content-Type", "text/event-stream"}});
        for (int i = 1; i <= 3; ++i) {
            if (!next_piece.try_acquire_for(kPatience)) {
                return;
            }
            reply.send_chunk(fmt::format("data: {}\n\n", i));
        }
        // Waits for the fourth permit so that the end of the body cannot travel together with the
        // third piece. The test can then expect it as an empty chunk of its own.
        next_piece.try_acquire_for(kPatience);
        reply.end_chunked();
    });
    Client client;
    auto exchange = client.start(get(server.url("/events")));
    auto head = exchange->wait_head();
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->status_text, "OK");
    EXPECT_EQ(head->url, server.url("/events"));
    // The server sent the name as "Content-Type", so this also shows that the lookup ignores case.
    EXPECT_EQ(head->header("content-type"), "text/event-stream");

    for (int i = 1; i <= 3; ++i) {
        next_piece.release();
        const std::string expected = fmt::format("data: {}\n\n", i);
        // The server holds back the next piece until we release it, so this one came alone.
        EXPECT_EQ(read_at_least(*exchange, expected.size()), expected);
    }
    next_piece.release();
    auto end = exchange->wait_chunk();
    ASSERT_TRUE(end) << end.error();
    EXPECT_TRUE(end->end);
    EXPECT_TRUE(end->bytes.empty());
}

TEST(HttpExchangeTest, AHeadThatArrivedBeforeAnyoneAskedIsKeptForTheWaiter) {
    LoopbackHttpServer server;
    server.route("/", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(203, "early"); });
    Client client;
    auto exchange = client.start(get(server.url("/")));
    // Body bytes in the buffer prove that the head has already come in, since it precedes them on
    // the wire. Only then does the test ask for it. If the deadline passes, the loop just ends and
    // the checks below decide.
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         exchange->buffered_bytes() == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(1ms);
    }
    auto head = exchange->wait_head();
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 203);
    EXPECT_EQ(head->status_text, "Non Authoritative Information");
    EXPECT_EQ(read_to_end(*exchange), "early");
}

// The body is 48 MiB (50331648 bytes) and the client may buffer 64 KiB (65536 bytes). The gap is
// far wider than what socket buffers are expected to absorb, so an unread body has to stall the
// sender.
TEST(HttpExchangeTest, AFullBufferPausesTheTransferUntilTheReaderCatchesUp) {
    constexpr std::size_t kBodySize = 48 << 20;
    constexpr std::size_t kLimit = 64 << 10;
    LoopbackHttpServer server;
    server.route("/large", [&](const HttpRequestSeen&, HttpReply& reply) {
        std::string body(kBodySize, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = pattern_byte(i);
        }
        reply.send(200, body);
    });
    Client client;
    Request request = get(server.url("/large"));
    request.body_buffer_limit = kLimit;
    auto exchange = client.start(request);
    // Succeeds although the body is far from complete: the head is reported on its own, without
    // any body being read.
    ASSERT_TRUE(exchange->wait_head());

    // Nobody reads: the server must end up waiting for the client's receive window.
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         server.send_stalls() == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(server.send_stalls(), 0u) << "the server was never held back";
    // One libcurl write (at most 16 KiB) may land past the limit before the pause.
    EXPECT_LE(exchange->buffered_bytes(), kLimit + (16 << 10));

    // Draining the buffer is what lets the paused transfer go on. A pause that was never lifted
    // would leave this call waiting.
    const std::string body = read_to_end(*exchange);
    ASSERT_EQ(body.size(), kBodySize);
    // Compares byte by byte and stops at the first difference, so the failure names one offset
    // instead of printing two bodies of 48 MiB. The size check before it keeps a truncated body
    // from passing.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != pattern_byte(i)) {
            FAIL() << "byte " << i << " differs after pausing and resuming";
        }
    }
}

TEST(HttpExchangeTest, CancellingMidStreamFailsTheReaderAndDropsTheConnection) {
    LoopbackHttpServer server;
    std::binary_semaphore cancelled(0);
    std::binary_semaphore server_saw_close(0);
    server.route("/endless", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200);
        reply.send_chunk("first");
        // Holds the stream open with nothing more to read until the client has cancelled. After
        // that the handler keeps writing, because a failing send_chunk is how it learns that the
        // connection is gone.
        cancelled.try_acquire_for(kPatience);
        while (reply.send_chunk(std::string(4096, 'x'))) {
        }
        server_saw_close.release();
    });
    Client client;
    auto exchange = client.start(get(server.url("/endless")));
    ASSERT_TRUE(exchange->wait_head());
    EXPECT_EQ(read_at_least(*exchange, 5), "first");

    std::promise<Result<BodyChunk>> waiting;
    // "first" has been consumed and the server is silent, so this read has nothing to deliver and
    // is still pending when cancel() comes. The callback must run exactly once: a second set_value
    // would throw, and without a first one get() below would block.
    exchange->read([&](Result<BodyChunk> chunk) { waiting.set_value(std::move(chunk)); });
    exchange->cancel();
    const auto pending = waiting.get_future().get();
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error(), kCancelledText);
    // A read that starts after the cancellation gets the same error as the one that was pending,
    // rather than an end of body.
    const auto later = exchange->wait_chunk();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), kCancelledText);

    cancelled.release();
    EXPECT_TRUE(server_saw_close.try_acquire_for(kPatience)) << "the connection stayed open";
}

TEST(HttpExchangeTest, AConnectionDroppedBeforeTheBodyEndsGivesWhatArrivedThenFailsTheRead) {
    LoopbackHttpServer server;
    // Each route sends "first" and hangs up at once, short of its framing's end.
    server.route("/chunked", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200, {{"Content-Type", "text/event-stream"}});
        reply.send_chunk("first");
    });
    server.route("/length", [](const HttpRequestSeen&, HttpReply& reply) {
        // Announces 100 bytes but sends 5, so 95 are outstanding at the close. The chunked route
        // lacks the closing chunk instead, which end_chunked would have sent.
        reply.send_raw(testing::http_response_head(200, {}, "Content-Length: 100"));
        reply.send_raw("first");
    });
    Client client;
    for (const std::string path : {"/chunked", "/length"}) {
        SCOPED_TRACE(path);
        auto exchange = client.start(get(server.url(path)));
        ASSERT_TRUE(exchange->wait_head());
        EXPECT_EQ(read_at_least(*exchange, 5), "first");

        auto rest = exchange->wait_chunk();
        ASSERT_FALSE(rest) << "the cut body ended as if complete";
        // libcurl words the two cases differently, one for outstanding chunked data and one for a
        // number of missing bytes. Both messages share this opening.
        EXPECT_NE(rest.error().find("transfer closed with"), std::string::npos) << rest.error();
    }
}

TEST(HttpExchangeTest, AStreamedBodyPastItsLimitFailsAfterTheBytesWithinIt) {
    LoopbackHttpServer server;
    // 64 MiB in pieces of 64 KiB, or until the client hangs up.
    server.route("/endless", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200, {});
        const std::string piece(64 << 10, 'x');
        for (int sent = 0; sent < 1024 && reply.send_chunk(piece); ++sent) {
        }
        reply.end_chunked();
    });
    Client client;
    Request request = get(server.url("/endless"));
    // Sets the limit to 1048576 bytes, the number quoted in the expected error. The server is
    // ready to send 64 times as much and announces no length, so the excess can only be noticed
    // while receiving.
    request.max_body_bytes = 1 << 20;
    auto exchange = client.start(request);
    ASSERT_TRUE(exchange->wait_head());
    std::size_t received = 0;
    Result<BodyChunk> chunk;
    // Stops on an error or on the end of the body. The assertion after it tells the two apart,
    // since a body that ended leaves a successful result in `chunk`.
    while ((chunk = exchange->wait_chunk()) && !chunk->end) {
        received += chunk->bytes.size();
    }
    ASSERT_FALSE(chunk) << "the whole body arrived: " << received << " bytes";
    EXPECT_EQ(chunk.error(), "the body is larger than 1048576 bytes");
    EXPECT_LE(received, std::size_t{1} << 20);
}

TEST(HttpExchangeTest, RedirectsAreFollowedUpToTheLimit) {
    LoopbackHttpServer server;
    server.route("/hop", [&](const HttpRequestSeen& request, HttpReply& reply) {
        // Takes the number after '=': "/hop?left=3" gives 3 and redirects to left=2, until left=0
        // answers with 200. A request for left=3 therefore needs three redirects.
        const int left = std::stoi(request.target.substr(request.target.find('=') + 1));
        if (left == 0) {
            reply.send(200, "arrived");
        } else {
            reply.send(302, "", {{"Location", fmt::format("/hop?left={}", left - 1)}});
        }
    });
    Client client;
    struct Case {
        std::optional<unsigned> limit;
        long status;     // 0: the exchange fails
        std::string url; // where the answer came from
        std::string body;
    };
    // Three hops fit limits 5 and 3, while limit 2 fails at the third. A limit of 0 and an unset
    // limit both return the first 302 as an ordinary answer, with the URL that was asked for.
    const Case cases[] = {
        {5, 200, server.url("/hop?left=0"), "arrived"},
        {3, 200, server.url("/hop?left=0"), "arrived"},
        {2, 0, "", ""},
        {0, 302, server.url("/hop?left=3"), ""},
        {std::nullopt, 302, server.url("/hop?left=3"), ""},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.limit ? fmt::format("limit {}", *expected.limit) : "no limit");
        Request request = get(server.url("/hop?left=3"));
        request.max_redirections = expected.limit;
        auto exchange = client.start(request);
        auto head = exchange->wait_head();
        if (expected.status == 0) {
            ASSERT_FALSE(head);
            // The number can be fixed in the text because the row with limit 2 is the only one
            // expected to fail.
            EXPECT_NE(head.error().find("Maximum (2) redirects followed"), std::string::npos)
                << head.error();
            continue;
        }
        ASSERT_TRUE(head) << head.error();
        EXPECT_EQ(head->status, expected.status);
        EXPECT_EQ(head->url, expected.url);
        EXPECT_EQ(read_to_end(*exchange), expected.body);
        if (expected.status == 302) {
            EXPECT_EQ(head->status_text, "Found");
            // An unfollowed redirect passes its Location on as the server sent it, still relative
            // and one hop lower.
            EXPECT_EQ(head->header("Location"), "/hop?left=2");
        }
    }
}

TEST(HttpExchangeTest, ConnectingToAPortThatNeverAcceptsTimesOut) {
    testing::UnacceptedPort port;
    Client client;
    Request request = get(port.url("/"));
    request.connect_timeout = 200ms;
    // The temporary handle returned by start lives until the end of this full expression, so the
    // exchange is held for the whole wait.
    auto head = client.start(request)->wait_head();
    ASSERT_FALSE(head);
    EXPECT_TRUE(testing::names_a_connect_timeout(head.error())) << head.error();
}

TEST(HttpExchangeTest, TransportFailuresAndBadRequestsEndTheExchangeWithTheirCause) {
    const testing::RefusingPort refusing;
    const std::string closed_url = refusing.url("/");
    LoopbackHttpServer server;
    server.route("/", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "ok"); });
    Client client;
    struct Case {
        Request request;
        std::string cause_part;
    };
    Request refused = get(closed_url);
    Request bad_header = get(server.url("/"));
    // The line break inside the value would start a second header line on the wire. The client
    // must refuse the request instead of sending it.
    bad_header.headers = {{"X-Split", "a\r\nInjected: yes"}};
    Request bad_scheme = get("file:///etc/passwd");
    const Case cases[] = {{refused, "Couldn't connect to server"},
                          {bad_header, "invalid HTTP header \"X-Split\""},
                          {bad_scheme, "Protocol \"file\" not supported"}};
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.request.url);
        auto exchange = client.start(expected.request);
        auto head = exchange->wait_head();
        ASSERT_FALSE(head);
        EXPECT_NE(head.error().find(expected.cause_part), std::string::npos) << head.error();
        auto chunk = exchange->wait_chunk();
        ASSERT_FALSE(chunk);
        // The failure is kept: asking for the body after the head has failed gives the same text,
        // not an end of body.
        EXPECT_EQ(chunk.error(), head.error());
    }
    EXPECT_TRUE(server.requests().empty()) << "the request with a bad header went out";
}

TEST(HttpExchangeTest, RequestsGoThroughTheConfiguredProxy) {
    LoopbackHttpServer proxy;
    // A client sends a proxy the absolute URL as its request target, so the route is registered
    // under the whole URL. Names under .invalid are reserved and don't resolve, so the answer
    // can't have come from a direct connection.
    proxy.route("http://service.invalid/models",
                [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "via proxy"); });
    Client client;
    Request request = get("http://service.invalid/models");
    request.proxy = Proxy{proxy.url(""), "user", "secret", ""};
    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "via proxy");
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "http://service.invalid/models");
    // Basic authentication joins the user name and password given to Proxy with a colon and
    // encodes them in base64.
    EXPECT_EQ(seen[0].header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

TEST(HttpExchangeTest, ClosingTheClientFailsWhatIsStillWaiting) {
    LoopbackHttpServer server;
    std::binary_semaphore release(0);
    server.route("/held", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200);
        release.try_acquire_for(kPatience);
    });
    // Declared outside the inner block so that the exchange and its pending read outlive the
    // client, which is destroyed at the closing brace.
    std::shared_ptr<Exchange> exchange;
    std::promise<Result<BodyChunk>> waiting;
    {
        Client client;
        exchange = client.start(get(server.url("/held")));
        ASSERT_TRUE(exchange->wait_head());
        exchange->read([&](Result<BodyChunk> chunk) { waiting.set_value(std::move(chunk)); });
    }
    const auto pending = waiting.get_future().get();
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error(), "the HTTP client was closed");
    // The handler is let go only after the error has been checked. Until then the server keeps the
    // body open, so the failure comes from closing the client.
    release.release();
}

} // namespace
} // namespace tarn::platform::http
