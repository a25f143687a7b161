/*
 * Calls the http plugin the way the page does and checks its answers against a loopback server. A
 * request goes through three steps: "fetch" registers it and answers an id, "fetch_send" sends it
 * and answers the head with a body id, and the body is then read chunk by chunk by that id or
 * taken whole from a stream URL. Answers may arrive on another thread, so they come back through
 * futures, and semaphores hold the server's handlers at a known point. The later tests call the
 * request builder and the chunk encoder directly, without a server.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <semaphore>
#include <string>

#include <fmt/format.h>

#include "fakes/http_server.hpp"
#include "platform/extensions/http.hpp"
#include "platform/shell/access_control.hpp"
#include "platform/shell/stream_urls.hpp"
#include "support/command_harness.hpp"
#include "support/streamed_reply.hpp"

namespace tarn::platform::extensions {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequestSeen;
using testing::LoopbackHttpServer;

// The longest any single wait may take. It is reached only when something hangs, so a generous
// value does not slow a passing run.
constexpr auto kPatience = 60s;

// What the page would see: whether its promise resolved, and with which value. A rejection carries
// its error text in the same value.
struct Answer {
    bool ok = false;
    Json value;

    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.ok ? "resolved " : "rejected ") << answer.value.dump();
}

// The raw bytes of an answer: base64 text.
std::string bytes_of(const Json& answer) {
    if (!answer.is_string()) {
        ADD_FAILURE() << "not base64 text: " << answer;
        return {};
    }
    gsize length = 0;
    // The decoded buffer belongs to the caller, and its length is passed on because the bytes may
    // contain zeros.
    guchar* data = g_base64_decode(answer.get<std::string>().c_str(), &length);
    std::string bytes(reinterpret_cast<const char*>(data), length);
    g_free(data);
    return bytes;
}

// The application's own access tables decide, as they do for the page.
shell::ResolvedAccess access_for(const std::string& command) {
    // Built once and shared by all calls, while the decision is made anew for each command.
    static const shell::AccessControl control;
    auto access = control.decide("plugin:http|" + command, "main", "main", true);
    EXPECT_TRUE(access.has_value()) << command;
    return access.value_or(shell::ResolvedAccess{});
}

// Calls the plugin as the bridge does; the answer may come from any thread.
class HttpPluginTest : public ::testing::Test {
protected:
    // Starts a command without waiting, which lets a test cancel it while it is still pending. Use
    // call() when the answer is wanted at once.
    std::future<Answer> start(const std::string& command, Json args) {
        // Shared, because the callback can outlive this function and has to keep the promise alive
        // until the answer comes. Answering twice would throw from set_value.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        const std::string full = "plugin:http|" + command;
        shell::Invocation call{
            full, std::move(args),
            shell::Responder(full, tarn::testing::parsed_reply_sink([promise](bool ok, Json value) {
                                 promise->set_value({ok, std::move(value)});
                             })),
            "main"};
        // A true result only says that the plugin knows the command; errors in the request itself
        // arrive through the future.
        EXPECT_TRUE(plugin_.handle(harness_.app(), command, call, access_for(command)));
        return future;
    }

    Answer call(const std::string& command, Json args) {
        auto future = start(command, std::move(args));
        // A missing answer becomes a test failure and an empty rejected Answer, so the test goes
        // on and does not block for good in get().
        if (future.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << command << " never answered";
            return {};
        }
        return future.get();
    }

    // The rid of a started request, or 0.
    std::uint64_t fetch(Json config) {
        // This only registers the request. Nothing reaches the server until "fetch_send" is called
        // with the id.
        const Answer answer = call("fetch", {{"clientConfig", std::move(config)}});
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.ok ? answer.value.get<std::uint64_t>() : 0;
    }

    // Reads a body to its end flag, one answer per read; returns the chunks.
    std::vector<std::string> read_body(std::uint64_t rid) {
        // The last byte of every answer is a flag: 0 after a chunk, 1 alone at the end. A body
        // "new" therefore arrives as four bytes and then one more answer of a single byte.
        std::vector<std::string> chunks;
        while (true) {
            const Answer answer = call("fetch_read_body", {{"rid", rid}});
            std::string bytes = answer.ok ? bytes_of(answer.value) : "";
            // A failed answer also lands here, because even the end of the body carries its flag
            // byte. Returning keeps a broken body from looping forever.
            if (bytes.empty()) {
                ADD_FAILURE() << answer.value;
                return chunks;
            }
            const char flag = bytes.back();
            bytes.pop_back();
            if (flag == 1) {
                EXPECT_TRUE(bytes.empty());
                return chunks;
            }
            EXPECT_EQ(flag, 0);
            chunks.push_back(bytes);
        }
    }

    // Declared before the plugin, so the harness is still alive while the plugin is being
    // destroyed.
    testing::CommandHarness harness_;
    HttpPlugin plugin_;
};

TEST_F(HttpPluginTest, FetchSendsTheRequestAndStreamsTheBodyBack) {
    LoopbackHttpServer server;
    // Starts at zero, so the handler sends its head and then waits; each release lets out exactly
    // one line.
    std::counting_semaphore<> next(0);
    server.route("/v1/chat", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(201, {{"Content-Type", "application/x-ndjson"}});
        for (const char* line : {"{\"n\":1}\n", "{\"n\":2}\n"}) {
            next.try_acquire_for(kPatience);
            reply.send_chunk(line);
        }
        reply.end_chunked();
    });
    // The accented letter takes two bytes, so the array of byte numbers below also shows that the
    // body is passed on as bytes and not as characters.
    const std::string body = "{\"q\":\"héllo\"}";
    // The options that are null have to count as not given, and must not be refused for their
    // type.
    const auto rid =
        fetch({{"method", "POST"},
               {"url", server.url("/v1/chat?stream=1")},
               {"headers", Json::array({Json::array({"Content-Type", "application/json"}),
                                        Json::array({"X-Key", "k1"})})},
               {"data", Json(std::vector<std::uint8_t>(body.begin(), body.end()))},
               {"maxRedirections", nullptr},
               {"connectTimeout", 5000},
               {"proxy", nullptr},
               {"danger", nullptr}});
    const Answer sent = call("fetch_send", {{"rid", rid}});
    ASSERT_TRUE(sent.ok) << sent.value;
    EXPECT_EQ(sent.value["status"], 201);
    EXPECT_EQ(sent.value["statusText"], "Created");
    // The answered URL keeps its query, and the headers come as name and value pairs in the same
    // form the request uses.
    EXPECT_EQ(sent.value["url"], server.url("/v1/chat?stream=1"));
    EXPECT_NE(std::find(sent.value["headers"].begin(), sent.value["headers"].end(),
                        Json::array({"Content-Type", "application/x-ndjson"})),
              sent.value["headers"].end())
        << sent.value["headers"];
    const auto body_rid = sent.value["rid"].get<std::uint64_t>();
    // The body has an id of its own, which the reads below use in place of the request's.
    EXPECT_NE(body_rid, rid);

    // Each line is read while the server still holds back the next one.
    for (const char* line : {"{\"n\":1}\n", "{\"n\":2}\n"}) {
        // The line is released just before it is read, so a plugin that collected the whole body
        // first would leave this read unanswered until the server's patience ran out.
        next.release();
        const Answer chunk = call("fetch_read_body", {{"rid", body_rid}});
        ASSERT_TRUE(chunk.ok) << chunk.value;
        // The trailing zero byte is the flag for "more may follow".
        EXPECT_EQ(bytes_of(chunk.value), std::string(line) + '\0');
    }
    // This is the single byte 1 in Base64: no data, only the end flag.
    EXPECT_EQ(call("fetch_read_body", {{"rid", body_rid}}), (Answer{true, "AQ=="}));
    // The body's id is released at its end.
    EXPECT_EQ(call("fetch_read_body", {{"rid", body_rid}}),
              (Answer{false, fmt::format("resource id {} is invalid", body_rid)}));

    const auto seen = server.requests();
    // The whole exchange took one request, so neither the reads nor the read after the end sent
    // another.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/chat?stream=1");
    EXPECT_EQ(seen[0].header("X-Key"), "k1");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, body);
}

TEST_F(HttpPluginTest, CancellingTheBodyMidStreamFailsTheWaitingReadAndReleasesTheId) {
    LoopbackHttpServer server;
    std::binary_semaphore done(0);
    server.route("/stream", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200);
        reply.send_chunk("data: 1\n\n");
        // Holding the handler keeps the body open, so the second read below has nothing to return
        // and must wait.
        done.try_acquire_for(kPatience);
    });
    const auto rid = fetch({{"method", "GET"}, {"url", server.url("/stream")}});
    const Answer sent = call("fetch_send", {{"rid", rid}});
    ASSERT_TRUE(sent.ok) << sent.value;
    const auto body = sent.value["rid"].get<std::uint64_t>();
    // Takes the only chunk the server sends, which leaves the next read pending.
    ASSERT_TRUE(call("fetch_read_body", {{"rid", body}}).ok);

    // Started without waiting, because the cancel has to arrive while this read is outstanding.
    auto waiting = start("fetch_read_body", {{"rid", body}});
    EXPECT_EQ(call("fetch_cancel_body", {{"rid", body}}), (Answer{true, nullptr}));
    ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
    // The pending read must be answered with an error; left unanswered, it would keep the page
    // waiting.
    EXPECT_EQ(waiting.get(), (Answer{false, "error reading response body: request cancelled"}));
    // A second cancel finds no such id, which shows that the first one released it.
    EXPECT_EQ(call("fetch_cancel_body", {{"rid", body}}),
              (Answer{false, fmt::format("resource id {} is invalid", body)}));
    // Lets the handler return now, where it would otherwise sit out its full wait.
    done.release();
}

TEST_F(HttpPluginTest,
       TheBodyUrlStreamsTheBodyOnceAndAFailedBodyEndsWithItsFailureReadableByTheBodyId) {
    LoopbackHttpServer server;
    // Three MiB, 3145728 bytes, to make the stream carry a body of some size and not one short
    // piece.
    const std::string big(3 << 20, 'z');
    server.route("/big", [&](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, big); });
    server.route("/cut", [&](const HttpRequestSeen&, HttpReply& reply) {
        // The head promises 100 bytes and only 9 follow, so the body fails after part of it has
        // arrived.
        reply.send_raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    });
    auto& urls = harness_.app().stream_urls();
    // Checks the address and strips its scheme and host, since the table of stream URLs is asked
    // by path.
    const auto body_url = [&](const Answer& sent) -> std::string {
        EXPECT_TRUE(sent.ok) << sent.value;
        const std::string url = sent.value.value("bodyUrl", "");
        EXPECT_TRUE(url.starts_with("tarn://localhost/.stream/")) << sent.value;
        return url.substr(std::string_view("tarn://localhost").size());
    };

    const Answer big_sent =
        call("fetch_send", {{"rid", fetch({{"method", "GET"}, {"url", server.url("/big")}})}});
    const std::string big_path = body_url(big_sent);
    auto taken = urls.take(big_path);
    ASSERT_TRUE(taken.has_value());
    // Taking the source removes it from the table, so a second request for the same path gets
    // nothing.
    EXPECT_FALSE(urls.take(big_path).has_value());
    // This is a reference into taken, which therefore has to stay alive until the source has been
    // read.
    auto& source = *std::get<std::unique_ptr<shell::ByteSource>>(*taken);
    EXPECT_EQ(tarn::testing::read_source(source, kPatience), Result<std::string>(big));
    const auto big_rid = big_sent.value["rid"].get<std::uint64_t>();
    // Reading the stream to its end releases the body id too, so the page has nothing left to
    // clean up.
    EXPECT_EQ(call("fetch_read_body", {{"rid", big_rid}}),
              (Answer{false, fmt::format("resource id {} is invalid", big_rid)}));

    const Answer cut_sent =
        call("fetch_send", {{"rid", fetch({{"method", "GET"}, {"url", server.url("/cut")}})}});
    auto cut = urls.take(body_url(cut_sent));
    ASSERT_TRUE(cut.has_value());
    // The stream keeps what came and ends; the body id tells the failure.
    EXPECT_EQ(
        tarn::testing::read_source(*std::get<std::unique_ptr<shell::ByteSource>>(*cut), kPatience),
        Result<std::string>("only part"));
    // After a failure the id stays valid, because a stream that simply ends cannot tell the page
    // why it ended.
    const Answer cause = call("fetch_read_body", {{"rid", cut_sent.value["rid"]}});
    EXPECT_FALSE(cause.ok);
    EXPECT_TRUE(cause.value.get<std::string>().starts_with("error reading response body: "))
        << cause.value;
    // Reading the failure did not release the id; this cancel does, and so it still succeeds.
    EXPECT_EQ(call("fetch_cancel_body", {{"rid", cut_sent.value["rid"]}}), (Answer{true, nullptr}));
}

TEST_F(HttpPluginTest, AbandoningTheBodyUrlCancelsTheBody) {
    LoopbackHttpServer server;
    std::binary_semaphore done(0);
    server.route("/endless", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200);
        // The body stays open after its first piece, so it cannot have ended by itself before it
        // is abandoned.
        reply.send_chunk("first");
        done.try_acquire_for(kPatience);
    });
    const Answer sent =
        call("fetch_send", {{"rid", fetch({{"method", "GET"}, {"url", server.url("/endless")}})}});
    ASSERT_TRUE(sent.ok) << sent.value;
    auto taken = harness_.app().stream_urls().take(sent.value["bodyUrl"].get<std::string>().substr(
        std::string_view("tarn://localhost").size()));
    ASSERT_TRUE(taken.has_value());
    // Gives the source up unread, as when the page stops loading the URL.
    std::get<std::unique_ptr<shell::ByteSource>>(*taken)->abandon();
    const auto body = sent.value["rid"].get<std::uint64_t>();
    // The cancel fails because abandoning the stream has already released the body.
    EXPECT_EQ(call("fetch_cancel_body", {{"rid", body}}),
              (Answer{false, fmt::format("resource id {} is invalid", body)}));
    done.release();
}

// A page that takes small bodies whole gets one that came with its head in the answer, with no
// id and no URL left to release; any other body comes as before.
TEST_F(HttpPluginTest, ABodyThatCameWholeWithItsHeadIsAnsweredWithItWhenThePageTakesIt) {
    LoopbackHttpServer server;
    std::binary_semaphore done(0);
    // In one write, so that the body arrives with its head.
    server.route("/small", [](const HttpRequestSeen&, HttpReply& reply) {
        // The length counts bytes: the accented letter takes two, so five letters make 6.
        reply.send_raw("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nh\xc3\xa9llo");
    });
    server.route("/large", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, std::string(100, 'x'));
    });
    server.route("/cut", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send_raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    });
    server.route("/open", [&](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200);
        reply.send_chunk("first");
        done.try_acquire_for(kPatience);
    });
    // The limit is passed as JSON and not as a number, so the last check can send a text in its
    // place.
    const auto send = [&](const std::string& path, Json limit) {
        return call("fetch_send", {{"rid", fetch({{"method", "GET"}, {"url", server.url(path)}})},
                                   {"wholeBodyLimit", std::move(limit)}});
    };

    const Answer small = send("/small", 50);
    ASSERT_TRUE(small.ok) << small.value;
    EXPECT_EQ(small.value["status"], 200);
    // Base64 of the 6 body bytes alone. No flag byte follows, because the body is complete by
    // definition.
    EXPECT_EQ(small.value["body"], "aMOpbGxv");
    EXPECT_FALSE(small.value.contains("rid")) << small.value;
    EXPECT_FALSE(small.value.contains("bodyUrl")) << small.value;

    // Over the limit, cut short, or still arriving: the body id and URL, and nothing taken.
    const Answer large = send("/large", 99);
    ASSERT_TRUE(large.ok) << large.value;
    EXPECT_FALSE(large.value.contains("body"));
    EXPECT_EQ(read_body(large.value["rid"]), std::vector<std::string>{std::string(100, 'x')});
    // The limit lies well above the declared 100 bytes, so it is the missing rest, and not the
    // size, that keeps this body out of the answer.
    const Answer cut = send("/cut", 1000);
    ASSERT_TRUE(cut.ok) << cut.value;
    EXPECT_FALSE(cut.value.contains("body"));
    EXPECT_TRUE(cut.value["bodyUrl"].is_string());
    // The part that had already arrived must still be readable by id; only the read after it
    // reports the failure.
    EXPECT_EQ(call("fetch_read_body", {{"rid", cut.value["rid"]}}),
              (Answer{true, "b25seSBwYXJ0AA=="})); // "only part", then the flag byte 0
    EXPECT_FALSE(call("fetch_read_body", {{"rid", cut.value["rid"]}}).ok);
    // The first piece is there but the body has not ended, so the head has to be answered without
    // waiting for the rest.
    const Answer open = send("/open", 1000);
    ASSERT_TRUE(open.ok) << open.value;
    EXPECT_FALSE(open.value.contains("body"));
    const Answer first = call("fetch_read_body", {{"rid", open.value["rid"]}});
    EXPECT_EQ(first, (Answer{true, "Zmlyc3QA"})); // "first", then the flag byte 0
    done.release();

    // A limit that is not a number is refused, and not treated as "no limit".
    EXPECT_FALSE(send("/small", "all").ok);
}

// A feed of events is read chunk by chunk as it comes, never from a URL; other bodies get one.
TEST_F(HttpPluginTest, AnEventFeedComesWithItsIdAndNoUrl) {
    LoopbackHttpServer server;
    // The server answers with whatever type the request names, or with none, so one route serves
    // all the cases.
    server.route("/typed", [](const HttpRequestSeen& seen, HttpReply& reply) {
        const auto type = seen.header("X-Answer-Type");
        reply.send(200, "data: 1\n\n",
                   type ? testing::HttpHeaders{{"Content-Type", *type}} : testing::HttpHeaders{});
    });
    // The type is matched without regard to case and with its parameters cut off. It must match in
    // full: "text/event-streams" begins like a feed but still gets a URL, as does a body with no
    // type.
    const struct {
        std::optional<std::string> type;
        bool url;
    } cases[] = {
        {"text/event-stream", false},        {"Text/Event-Stream ; charset=utf-8", false},
        {"application/x-ndjson", false},     {"text/plain", true},
        {"text/event-streams", true},        {std::nullopt, true},
    };
    for (const auto& each : cases) {
        Json headers = Json::array();
        if (each.type) {
            headers.push_back(Json::array({"X-Answer-Type", *each.type}));
        }
        const Answer sent = call(
            "fetch_send",
            {{"rid", fetch({{"method", "GET"}, {"url", server.url("/typed")}, {"headers", headers}})}});
        ASSERT_TRUE(sent.ok) << sent.value;
        EXPECT_EQ(sent.value.contains("bodyUrl"), each.url) << each.type.value_or("(none)");
        // The body is readable by its id whether or not a URL was offered.
        EXPECT_EQ(read_body(sent.value["rid"]), std::vector<std::string>{"data: 1\n\n"});
    }
}

TEST_F(HttpPluginTest, CancellingARequestBeforeItsHeadFailsTheSend) {
    LoopbackHttpServer server;
    std::binary_semaphore done(0);
    server.route("/slow",
                 [&](const HttpRequestSeen&, HttpReply&) { done.try_acquire_for(kPatience); });
    const std::string url = server.url("/slow");
    const auto rid = fetch({{"method", "GET"}, {"url", url}});
    // Left pending on purpose; the next call cancels the request underneath it.
    auto sending = start("fetch_send", {{"rid", rid}});
    EXPECT_EQ(call("fetch_cancel", {{"rid", rid}}), (Answer{true, nullptr}));
    ASSERT_EQ(sending.wait_for(kPatience), std::future_status::ready);
    // The text differs from a cancelled body read: it speaks of sending and names the URL.
    EXPECT_EQ(
        sending.get(),
        (Answer{false, fmt::format("error sending request for url ({}): request cancelled", url)}));
    done.release();
}

TEST_F(HttpPluginTest, AKeyThePageChoseNamesTheRequestUntilItsHeadArrives) {
    LoopbackHttpServer server;
    std::binary_semaphore done(0);
    server.route("/ok", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "fine"); });
    server.route("/slow",
                 [&](const HttpRequestSeen&, HttpReply&) { done.try_acquire_for(kPatience); });
    const Json get_ok = {{"method", "GET"}, {"url", server.url("/ok")}};

    // Sent by its key without waiting for the id; the answer is the one a send by id gives.
    auto started = start("fetch", {{"clientConfig", get_ok}, {"key", "k-1"}});
    const Answer sent = call("fetch_send", {{"key", "k-1"}});
    ASSERT_TRUE(sent.ok) << sent.value;
    EXPECT_EQ(sent.value["status"], 200);
    EXPECT_TRUE(sent.value["bodyUrl"].is_string());
    const Answer rid = started.get();
    ASSERT_TRUE(rid.ok) << rid.value;
    // The body id is a new one even for a request sent by key.
    EXPECT_NE(sent.value["rid"], rid.value);
    EXPECT_EQ(read_body(sent.value["rid"].get<std::uint64_t>()),
              std::vector<std::string>({"fine"}));
    // Once the head has arrived the key is free again and names nothing.
    EXPECT_EQ(call("fetch_send", {{"key", "k-1"}}), (Answer{false, "no request has the key k-1"}));

    // A key in use is refused and sends nothing; a cancel by key fails the waiting send.
    const std::string slow = server.url("/slow");
    // The request is registered but not sent, which is enough to occupy the key.
    EXPECT_TRUE(
        call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", slow}}}, {"key", "k-2"}}).ok);
    // The refused request points at the other route, so the count at the end would show it had it
    // been sent.
    EXPECT_EQ(call("fetch", {{"clientConfig", get_ok}, {"key", "k-2"}}),
              (Answer{false, "request key k-2 is already in use"}));
    auto sending = start("fetch_send", {{"key", "k-2"}});
    EXPECT_EQ(call("fetch_cancel", {{"key", "k-2"}}), (Answer{true, nullptr}));
    ASSERT_EQ(sending.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(sending.get(),
              (Answer{false,
                      fmt::format("error sending request for url ({}): request cancelled", slow)}));
    // Cancelling frees the key as well, so naming it again finds nothing.
    EXPECT_EQ(call("fetch_cancel", {{"key", "k-2"}}),
              (Answer{false, "no request has the key k-2"}));
    done.release();
    const auto seen = server.requests();
    // Exactly one request came to this route, the first. The one refused for its key never left.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const HttpRequestSeen& request) { return request.target == "/ok"; }),
              1);
}

TEST_F(HttpPluginTest, RedirectsFollowTheLimitTheRequestGives) {
    LoopbackHttpServer server;
    server.route("/old", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(301, "", {{"Location", "/older"}});
    });
    server.route("/older", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(307, "", {{"Location", "/new"}});
    });
    server.route("/new", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "new"); });

    // No limit is given, so the default applies; it has to allow the two hops from the first route
    // to the last.
    const auto followed = fetch({{"method", "GET"}, {"url", server.url("/old")}});
    const Answer arrived = call("fetch_send", {{"rid", followed}});
    ASSERT_TRUE(arrived.ok) << arrived.value;
    EXPECT_EQ(arrived.value["status"], 200);
    // The answer names the address finally reached, so the page can tell that it was redirected.
    EXPECT_EQ(arrived.value["url"], server.url("/new"));
    EXPECT_EQ(read_body(arrived.value["rid"]), std::vector<std::string>{"new"});

    const auto limited =
        fetch({{"method", "GET"}, {"url", server.url("/old")}, {"maxRedirections", 1}});
    const Answer refused = call("fetch_send", {{"rid", limited}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, fmt::format("error sending request for url ({}): Maximum (1) "
                                         "redirects followed",
                                         server.url("/old")));

    const auto unfollowed =
        fetch({{"method", "GET"}, {"url", server.url("/old")}, {"maxRedirections", 0}});
    const Answer moved = call("fetch_send", {{"rid", unfollowed}});
    ASSERT_TRUE(moved.ok) << moved.value;
    EXPECT_EQ(moved.value["status"], 301);
    EXPECT_EQ(moved.value["statusText"], "Moved Permanently");
}

TEST_F(HttpPluginTest, UnreachableHostsAndSilentPortsFailTheSend) {
    const testing::RefusingPort refusing;
    const std::string closed_url = refusing.url("/api/chat");
    testing::UnacceptedPort silent;
    // Each case brings its own test for the cause, since one failure has a fixed text and the
    // other is left to a helper.
    struct Case {
        Json config;
        std::function<bool(std::string_view)> names_the_cause;
    };
    const Case cases[] = {
        {{{"method", "POST"}, {"url", closed_url}},
         [](std::string_view text) {
             return text.find("Couldn't connect to server") != std::string_view::npos;
         }},
        {{{"method", "GET"}, {"url", silent.url("/")}, {"connectTimeout", 200}},
         testing::names_a_connect_timeout},
    };
    for (const Case& expected : cases) {
        const std::string url = expected.config["url"];
        SCOPED_TRACE(url);
        // Registering succeeds even for a host that cannot be reached; the failure belongs to the
        // send.
        const Answer sent = call("fetch_send", {{"rid", fetch(expected.config)}});
        ASSERT_FALSE(sent.ok);
        const std::string text = sent.value;
        // The start of the message is the same for every cause, so the page can rely on it and
        // show the rest as the reason.
        EXPECT_TRUE(text.starts_with(fmt::format("error sending request for url ({}): ", url)))
            << text;
        EXPECT_TRUE(expected.names_the_cause(text)) << text;
    }
}

TEST_F(HttpPluginTest, RequestsOutsideTheScopeOrWithBadArgumentsAreRefusedBeforeSending) {
    LoopbackHttpServer server;
    const std::string url = server.url("/");
    struct Case {
        Json args;
        std::string error;
    };
    // The first three fail on their scheme, the next on a missing argument, and the others on
    // values: 300 does not fit a byte, 7 is no sequence, and a method with spaces and line breaks
    // would alter the request line.
    const Case cases[] = {
        {{{"clientConfig", {{"method", "GET"}, {"url", "file:///etc/passwd"}}}},
         "url not allowed on the configured scope: file:///etc/passwd"},
        {{{"clientConfig", {{"method", "GET"}, {"url", "ftp://127.0.0.1/x"}}}},
         "url not allowed on the configured scope: ftp://127.0.0.1/x"},
        {{{"clientConfig", {{"method", "GET"}, {"url", "data:text/plain,hi"}}}},
         "url not allowed on the configured scope: data:text/plain,hi"},
        {Json::object(), "invalid args `clientConfig` for command `plugin:http|fetch`: command "
                         "plugin:http|fetch missing required key clientConfig"},
        {{{"clientConfig", {{"method", "GET"}, {"url", url}, {"data", {1, 300}}}}},
         "invalid args `clientConfig` for command `plugin:http|fetch`: invalid value: integer "
         "`300`, expected u8"},
        {{{"clientConfig", {{"method", "GET"}, {"url", url}, {"data", 7}}}},
         "invalid args `clientConfig` for command `plugin:http|fetch`: invalid type: integer "
         "`7`, expected a text or a sequence of bytes"},
        {{{"clientConfig", {{"method", "GET /x HTTP/1.1\r\n"}, {"url", url}}}},
         "invalid HTTP method \"GET /x HTTP/1.1\r\n\""},
        {{{"clientConfig",
           {{"method", "GET"}, {"url", url}, {"danger", {{"acceptInvalidCerts", true}}}}}},
         "acceptInvalidCerts is not supported: certificates and host names are always checked"},
        {{{"clientConfig", {{"method", "GET"}, {"url", url}, {"proxy", {{"all", 5}}}}}},
         "a proxy must be a URL or an object with a url"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.args.dump());
        // The exact text is compared, so a case cannot pass by being refused for some other
        // reason.
        EXPECT_EQ(call("fetch", expected.args), (Answer{false, expected.error}));
    }
    // No request was registered above, so this id belongs to nothing.
    EXPECT_EQ(call("fetch_send", {{"rid", 999}}), (Answer{false, "resource id 999 is invalid"}));
    // An id given as text is refused and not converted to a number.
    EXPECT_EQ(call("fetch_read_body", {{"rid", "1"}}),
              (Answer{false, "invalid args `rid` for command `plugin:http|fetch_read_body`: "
                             "invalid type: string \"1\", expected u32"}));
    // Checked before the working request below, which does reach the server.
    EXPECT_TRUE(server.requests().empty());

    // The refusals left the plugin working.
    server.route("/", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "fine"); });
    const Answer sent = call("fetch_send", {{"rid", fetch({{"method", "GET"}, {"url", url}})}});
    ASSERT_TRUE(sent.ok) << sent.value;
    EXPECT_EQ(read_body(sent.value["rid"]), std::vector<std::string>{"fine"});
}

TEST(HttpScopeTest, EveryHttpAndHttpsUrlPassesAndOtherSchemesDoNot) {
    const auto access = access_for("fetch");
    struct Case {
        const char* url;
        bool allowed;
    };
    // The scheme is matched without regard to case, loopback hosts are allowed like any other, and
    // a URL without a host is refused although its scheme is right.
    const Case cases[] = {{"https://api.example.com/v1/messages", true},
                          {"http://127.0.0.1:11434/api/chat", true},
                          {"http://localhost/models", true},
                          {"HTTPS://EXAMPLE.COM/", true},
                          {"ws://127.0.0.1:8080/", false},
                          {"file:///home/user/.ssh/id_rsa", false},
                          {"javascript:alert(1)", false},
                          {"http:///no-host", false}};
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.url);
        ClientConfig config;
        config.method = "GET";
        config.url = expected.url;
        // This only builds the request; nothing is sent, so the hosts need not exist.
        auto request = fetch_request(config, access);
        EXPECT_EQ(request.has_value(), expected.allowed) << (request ? "" : request.error());
        if (!expected.allowed) {
            EXPECT_NE(request.error().find("not allowed on the configured scope"),
                      std::string::npos);
        }
    }
}

TEST(HttpScopeTest, TheRequestCarriesTheOptionsThePageGave) {
    const auto access = access_for("fetch");
    // Both "danger" entries are harmless here: a false flag and a text that is not true must not
    // be refused as a request to skip the checks.
    auto config = json::read<ClientConfig>(
        {{"method", "PUT"},
         {"url", "HTTPS://api.example.com/v1"},
         {"headers", Json::array({Json::array({"X-A", "1"})})},
         {"data", {104, 105}},
         {"maxRedirections", 3},
         {"connectTimeout", 1500},
         {"proxy",
          {{"all", "http://proxy.example:3128"},
           {"https",
            {{"url", "http://secure-proxy.example:8080"},
             {"basicAuth", {{"username", "u"}, {"password", "p"}}},
             {"noProxy", "localhost"}}}}},
         {"danger", {{"acceptInvalidCerts", false}, {"acceptInvalidHostnames", "no"}}}});
    ASSERT_TRUE(config) << config.error();
    auto request = fetch_request(*config, access);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->method, "PUT");
    // The bytes 104 and 105 arrive as the text "hi".
    EXPECT_EQ(request->body, "hi");
    ASSERT_EQ(request->headers.size(), 1u);
    EXPECT_EQ(request->headers[0].name, "X-A");
    EXPECT_EQ(request->max_redirections, 3u);
    EXPECT_EQ(request->connect_timeout, std::chrono::milliseconds(1500));
    // The connect timeout must not turn into a limit on the whole request, which stays at zero.
    EXPECT_EQ(request->timeout, std::chrono::milliseconds(0));
    ASSERT_TRUE(request->proxy);
    // The entry for https wins over the one for all schemes, although the URL spells its scheme in
    // capitals.
    EXPECT_EQ(request->proxy->url, "http://secure-proxy.example:8080");
    EXPECT_EQ(request->proxy->username, "u");
    EXPECT_EQ(request->proxy->password, "p");
    EXPECT_EQ(request->proxy->no_proxy, "localhost");

    // For a plain http URL the https entry does not apply, so the proxy given for all schemes is
    // used.
    config->url = "http://127.0.0.1:8080/x";
    // Clearing the option is the same as not giving it, and the default limit takes its place.
    config->max_redirections.reset();
    request = fetch_request(*config, access);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->proxy->url, "http://proxy.example:3128");
    EXPECT_EQ(request->max_redirections, kDefaultMaxRedirections);
}

TEST(HttpBodyChunkTest, TheChunkIsFollowedByItsEndFlag) {
    struct Case {
        http::BodyChunk chunk;
        std::string bytes;
    };
    // The end flag is told by its position alone: the last chunk holds the bytes 0 and 1 as data,
    // and its 3 bytes become 4. The explicit lengths keep those zero bytes in the strings.
    const Case cases[] = {{{"", true}, std::string(1, '\1')},
                          {{"A", false}, std::string("A\0", 2)},
                          {{std::string("\0\xff\x01", 3), false}, std::string("\0\xff\x01\0", 4)}};
    for (const Case& expected : cases) {
        EXPECT_EQ(body_chunk_bytes(expected.chunk), expected.bytes);
    }
}

} // namespace
} // namespace tarn::platform::extensions
