/*
 * Drives the window's HTTP plugin from page scripts against a loopback server and compares what
 * the page and the server each saw. A script opens a request in two steps, fetch for an id and
 * fetch_send for the response, then reads the body through that id or from the response's bodyUrl.
 * Semaphores in the fixture tie the two sides together: a handler holds its stream open until the
 * page, or the test, lets it go on. That makes streaming observable, because a client that
 * buffered the whole body would never get to acknowledge the first chunk.
 */
#include "app_test.hpp"

#include <semaphore>

#include "fakes/http_server.hpp"

namespace tarn::e2e {
namespace {

using testing::HttpReply;
using testing::HttpRequestSeen;

// The page side of a streamed fetch, as the interface's adapters drive it.
constexpr std::string_view kFetchHelpers = R"JS(
    const ipc = window.__TARN_IPC__;
    const [base] = args;
    const open = async (path, method = 'GET') => {
      const rid = await ipc.invoke('plugin:http|fetch',
          { clientConfig: { method, url: base + path, headers: [], data: null } });
      return ipc.invoke('plugin:http|fetch_send', { rid });
    };
    const read = async (rid) => {
      const bytes = Uint8Array.fromBase64(await ipc.invoke('plugin:http|fetch_read_body', { rid }));
      return { end: bytes[bytes.length - 1] === 1,
               text: new TextDecoder().decode(bytes.subarray(0, bytes.length - 1)) };
    };
    const readAll = async (rid) => {
      let text = '';
      for (let chunk = await read(rid); !chunk.end; chunk = await read(rid)) text += chunk.text;
      return text;
    };
)JS";

class HttpFetchTest : public AppTest {
protected:
    // The helpers and `body` become one script, so `body` can use open, read and readAll directly.
    // The server's base URL is the sole argument, which the helpers unpack as `base`.
    ScriptOutcome run_with_helpers(std::string_view body) {
        return run(std::string(kFetchHelpers) + std::string(body), Json::array({server_.url("")}));
    }

    // `path` sends three chunks of type `type`, each after the page has read the one before and
    // said so by requesting "/ack".
    void serve_acknowledged_chunks(const std::string& path, const std::string& type) {
        // Captures `type` by value because the handler runs after this function has returned.
        server_.route(path, [this, type](const HttpRequestSeen&, HttpReply& reply) {
            reply.begin_chunked(200, {{"Content-Type", type}});
            for (int i = 1; i <= 3; ++i) {
                reply.send_chunk(fmt::format("data: {} é\n\n", i));
                // Chunk 2 leaves only after the page has acknowledged chunk 1, and the end only
                // after the third acknowledgement. If none comes within 60 seconds the handler
                // gives up without ending the body, so a page that waits for the whole stream
                // fails the test rather than blocking the server for good.
                if (!acknowledged_.try_acquire_for(60s)) {
                    return;
                }
            }
            reply.end_chunked();
        });
        // Runs while the streaming handler is still waiting, so the server has to answer both
        // requests at the same time. Each request releases one permit, which lets one more step of
        // the stream through.
        server_.route("/ack", [this](const HttpRequestSeen&, HttpReply& reply) {
            acknowledged_.release();
            reply.send(200, "ok");
        });
    }

    // Before the server, so that they outlive the server's handlers.
    std::counting_semaphore<> acknowledged_{0};
    // Keeps the /endless handler waiting until the test has its outcome.
    std::binary_semaphore finished_{0};
    testing::LoopbackHttpServer server_;
};

// An event stream comes with no body URL: the page reads it chunk by chunk.
TEST_F(HttpFetchTest, ThePageReadsAStreamChunkByChunk) {
    // Each expected string is the result of one read, so chunks that were merged or split on the
    // way would fail the comparison. The é takes two bytes in UTF-8 and shows that the text is
    // decoded correctly.
    serve_acknowledged_chunks("/events", "text/event-stream; charset=utf-8");
    const auto outcome = run_with_helpers(R"JS(
        const response = await open('/events');
        const chunks = [];
        for (let chunk = await read(response.rid); !chunk.end; chunk = await read(response.rid)) {
          chunks.push(chunk.text);
          const ack = await open('/ack', 'POST');
          await readAll(ack.rid);
        }
        return { status: response.status, statusText: response.statusText,
                 bodyUrl: 'bodyUrl' in response, chunks };
    )JS");
    EXPECT_EQ(outcome, resolved({{"status", 200},
                                 {"statusText", "OK"},
                                 {"bodyUrl", false},
                                 {"chunks", {"data: 1 é\n\n", "data: 2 é\n\n", "data: 3 é\n\n"}}}));
}

TEST_F(HttpFetchTest, ThePageStreamsABodyFromItsOneTimeUrl) {
    serve_acknowledged_chunks("/chunks", "text/plain; charset=utf-8");
    // 3 MiB of 'x' with a letter at each 4096th byte: 768 marks running from a to z and starting
    // over at offset 106496. The page sums the bytes at those offsets, so a block lost, repeated
    // or moved tends to show in the checksum even where the length is right.
    std::string big(3 << 20, 'x');
    for (std::size_t at = 0; at < big.size(); at += 4096) {
        big[at] = static_cast<char>('a' + at / 4096 % 26);
    }
    // `big` is captured by reference, so /big may be requested only while this test's body runs,
    // as the script below does.
    server_.route("/big", [&](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, big); });
    const auto outcome = run_with_helpers(R"JS(
        const response = await open('/chunks');
        const reader = (await fetch(response.bodyUrl)).body.getReader();
        const decoder = new TextDecoder();
        const chunks = [];
        for (let next = await reader.read(); !next.done; next = await reader.read()) {
          chunks.push(decoder.decode(next.value, { stream: true }));
          const ack = await open('/ack', 'POST');
          await readAll(ack.rid);
        }
        const again = await fetch(response.bodyUrl).then(() => 'served twice', () => 'gone');
        const large = await open('/big');
        const bytes = new Uint8Array(await (await fetch(large.bodyUrl)).arrayBuffer());
        let checksum = 0;
        for (let at = 0; at < bytes.length; at += 4096) checksum += bytes[at];
        return { chunks, again, length: bytes.length, checksum };
    )JS");
    // Sums the same offsets as the script. The cast to unsigned char matches the values a
    // Uint8Array yields; the total here is 84012.
    std::int64_t checksum = 0;
    for (std::size_t at = 0; at < big.size(); at += 4096) {
        checksum += static_cast<unsigned char>(big[at]);
    }
    EXPECT_EQ(outcome, resolved({{"chunks", {"data: 1 é\n\n", "data: 2 é\n\n", "data: 3 é\n\n"}},
                                 {"again", "gone"},
                                 {"length", big.size()},
                                 {"checksum", checksum}}));
}

TEST_F(HttpFetchTest, ARequestBodyArrivesWhetherThePageGivesBytesAListOfByteValuesOrAText) {
    // The reply is the same for all four posts; the bodies are checked afterwards from the
    // requests the server recorded.
    server_.route("/echo", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "ok"); });
    const auto outcome = run_with_helpers(R"JS(
        const post = async (config) => {
          const rid = await ipc.invoke('plugin:http|fetch', { clientConfig: config });
          return (await ipc.invoke('plugin:http|fetch_send', { rid })).status;
        };
        const bytes = new Uint8Array([0, 104, 195, 169, 255, 7]).subarray(0, 5);
        const config = { method: 'POST', url: base + '/echo', headers: [], data: bytes };
        const statuses = [
          await post(config),
          await post({ method: 'POST', url: base + '/echo', headers: [], data: [1, 2, 3] }),
          await post({ method: 'POST', url: base + '/echo', headers: [], data: new Uint8Array() }),
          await post({ method: 'POST', url: base + '/echo', headers: [], data: '{"q":"hé ✓"}' }),
        ];
        return { statuses, untouched: config.data === bytes };
    )JS");
    EXPECT_EQ(outcome, resolved({{"statuses", {200, 200, 200, 200}}, {"untouched", true}}));
    // The script awaits each post before it starts the next, so the recorded order is the order of
    // the calls.
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The view covers five bytes of a six-byte buffer, so the trailing 7 must not arrive. The
    // length is given explicitly because the literal starts with a NUL, at which a plain C string
    // would end. Byte 255 is not valid UTF-8 and would not survive a detour through text.
    EXPECT_EQ(requests[0].body, std::string("\x00h\xc3\xa9\xff", 5));
    EXPECT_EQ(requests[1].body, "\x01\x02\x03");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[3].body, "{\"q\":\"h\xc3\xa9 \xe2\x9c\x93\"}");
}

TEST_F(HttpFetchTest, ThePageCancelsAStreamAndIsRefusedOutsideTheScope) {
    server_.route("/endless", [this](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200);
        reply.send_chunk("first");
        // Leaves the body open after its first chunk, so the page's second read is still pending
        // when the cancel comes.
        finished_.try_acquire_for(60s);
    });
    // The second read is started but not awaited before the cancel, since awaiting it first would
    // block the script. Its catch is attached at once, which turns the rejection into a value to
    // compare.
    const auto outcome = run_with_helpers(R"JS(
        const response = await open('/endless');
        const first = await read(response.rid);
        const waiting = read(response.rid).catch((error) => 'read failed: ' + error);
        await ipc.invoke('plugin:http|fetch_cancel_body', { rid: response.rid });
        const refused = await ipc.invoke('plugin:http|fetch',
            { clientConfig: { method: 'GET', url: 'file:///etc/passwd' } })
            .catch((error) => 'fetch failed: ' + error);
        return [first.text, await waiting, refused];
    )JS");
    // The page is finished, so the handler may return now instead of sitting out its 60 seconds.
    finished_.release();
    EXPECT_EQ(outcome,
              resolved({"first", "read failed: error reading response body: request cancelled",
                        "fetch failed: url not allowed on the configured scope: "
                        "file:///etc/passwd"}));
}

} // namespace
} // namespace tarn::e2e
