/*
 * Runs the host fetch against a loopback server that a routed test network makes reachable under
 * public-looking names. Tests register pages and redirects by path, fetch them, and check both the
 * answer and the requests the server saw; an empty request list proves that a refusal came before
 * any connection. They cover redirects, blocked hosts, size limits, text decoding, and names whose
 * address changes between lookups. The last test goes one layer lower to shorten the time limit.
 */
#include "web/fetch/host_fetch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "fakes/http_server.hpp"
#include "support/web_network.hpp"
#include "web/common/guarded_fetch.hpp"
#include "web/common/public_url.hpp"

namespace tarn::web::fetch {
namespace {

using testing::HttpReply;
using testing::HttpRequestSeen;

constexpr const char* kSite = "www.public-site.test";

class HostWebFetch : public ::testing::Test {
protected:
    // The site name is tied to the server's port, so URLs without a port still reach it.
    HostWebFetch() { routes_.route(kSite, server_.port()); }

    std::string site(const std::string& path) const {
        return fmt::format("http://{}{}", kSite, path);
    }
    void page(const std::string& path, int status, std::string body, testing::HttpHeaders headers) {
        // The handler runs after this function has returned, so it holds copies of the status,
        // body and headers.
        server_.route(path, [=](const HttpRequestSeen&, HttpReply& reply) {
            reply.send(status, body, headers);
        });
    }
    void redirect(const std::string& path, std::string location, int status = 302) {
        page(path, status, "", {{"Location", std::move(location)}});
    }
    // Refusals and HTTP errors are part of a successful result, so a failed one is reported as a
    // test failure. The default record returned then lets the test go on without touching a
    // missing value.
    WebFetchResult fetch(const std::string& url) {
        auto result = tool_web_fetch(url, *guard_, routes_.network());
        EXPECT_TRUE(result) << result.error();
        return result.value_or(WebFetchResult{});
    }
    // Compares the exact request target. With it a test can show that a refused redirect was not
    // requested, although its first page was.
    bool server_saw(const std::string& target) const {
        for (const auto& request : server_.requests()) {
            if (request.target == target) {
                return true;
            }
        }
        return false;
    }

    testing::LoopbackHttpServer server_;
    testing::RoutedWebNetwork routes_;
    std::shared_ptr<policies::network::NetworkGuardState> guard_ =
        testing::test_network_guard({true, "recommended", {"blocked.test"}, {}, std::nullopt});
};

TEST_F(HostWebFetch, ReadsAPageWithTheClientsHeaders) {
    page("/page", 200, "<html><title>Hi</title></html>",
         {{"Content-Type", "text/html; charset=utf-8"}});
    const auto result = fetch(site("/page"));
    EXPECT_TRUE(result.success) << result.content;
    EXPECT_EQ(result.url, site("/page"));
    EXPECT_EQ(result.content, "<html><title>Hi</title></html>");
    EXPECT_EQ(result.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(result.format, "html");
    EXPECT_FALSE(result.truncated);
    const auto seen = server_.requests().at(0);
    EXPECT_EQ(seen.header("User-Agent"), "VeskTarn/0.1.2");
    EXPECT_EQ(seen.header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.8,"
              "application/json;q=0.8,*/*;q=0.2");
    // Compared as text, which also fixes the order of the keys.
    EXPECT_EQ(
        json::write(result).dump(),
        R"({"success":true,"url":"http://www.public-site.test/page","content":"<html><title>Hi</title></html>","content_type":"text/html; charset=utf-8","format":"html","truncated":false})");
}

TEST_F(HostWebFetch, AHostOutsideAsciiIsFetchedUnderItsPunycodeName) {
    routes_.route("xn--caf-dma.public-site.test", server_.port());
    page("/menu", 200, "menu", {{"Content-Type", "text/plain"}});
    // The bytes c3 89 are a capital É. The expected name encodes the lower-case é, so the host is
    // lower-cased before it is turned into Punycode.
    const auto result = fetch("http://CAF\xc3\x89.public-site.test/menu");
    EXPECT_TRUE(result.success) << result.content;
    EXPECT_EQ(result.url, "http://xn--caf-dma.public-site.test/menu");
    EXPECT_EQ(result.content, "menu");
    // The Host header has no port because the URL has none, although the connection goes to the
    // server's own port.
    EXPECT_EQ(server_.requests().at(0).header("Host"), "xn--caf-dma.public-site.test");
}

TEST_F(HostWebFetch, EveryRefusedAddressIsAnsweredWithoutARequest) {
    for (const auto& c : testing::refused_web_addresses()) {
        const auto result = fetch(c.url);
        EXPECT_FALSE(result.success) << c.url;
        EXPECT_EQ(result.content, c.error) << c.url;
        // The URL comes back as it was given, even where it could not be parsed or normalised.
        EXPECT_EQ(result.url, c.url);
        EXPECT_EQ(result.content_type, std::nullopt);
        EXPECT_EQ(result.format, "text");
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HostWebFetch, RedirectsAreFollowedByHandAndEachHopIsChecked) {
    routes_.route("other-site.test", server_.port());
    // The second name leads to the same server, so the chain crosses hosts and mixes a relative
    // 302 with an absolute 301.
    redirect("/start", "/relative");
    redirect("/relative", "http://other-site.test/elsewhere", 301);
    page("/elsewhere", 200, "done", {{"Content-Type", "text/plain"}});
    auto result = fetch(site("/start"));
    EXPECT_TRUE(result.success) << result.content;
    EXPECT_EQ(result.url, "http://other-site.test/elsewhere");
    EXPECT_EQ(result.format, "text");

    // To a private address, a blocked host, and a host Zorazir Ovadi blocks.
    redirect("/to-loopback", fmt::format("http://127.0.0.1:{}/secret", server_.port()));
    result = fetch(site("/to-loopback"));
    EXPECT_EQ(result.content, "Only public web addresses are allowed.");
    EXPECT_EQ(result.url, site("/to-loopback"));
    EXPECT_FALSE(server_saw("/secret"));
    redirect("/to-metadata", "http://169.254.169.254/latest/meta-data/");
    EXPECT_EQ(fetch(site("/to-metadata")).content, "Only public web addresses are allowed.");
    redirect("/to-mapped-name", "https://mapped.example.test/");
    EXPECT_EQ(fetch(site("/to-mapped-name")).content, "Only public web addresses are allowed.");
    redirect("/to-file", "file:///etc/passwd");
    EXPECT_EQ(fetch(site("/to-file")).content, "Unsupported URL scheme 'file'. Use http or https.");
    // The blocked name is given a working route, which leaves the block rule as the reason for the
    // refusal.
    routes_.route("blocked.test", server_.port());
    redirect("/to-blocked", "http://blocked.test/x");
    EXPECT_EQ(fetch(site("/to-blocked")).content,
              "Zorazir Ovadi blocked 'blocked.test' because it matched 'blocked.test' from custom "
              "block rule.");
    EXPECT_FALSE(server_saw("/x"));
}

TEST_F(HostWebFetch, FiveRedirectsAreFollowedAndASixthIsRefused) {
    // Sets up /hop0 to /hop5, each pointing to the next number.
    for (int hop = 0; hop < 6; ++hop) {
        redirect(fmt::format("/hop{}", hop), fmt::format("/hop{}", hop + 1));
    }
    page("/hop6", 200, "six", {{"Content-Type", "text/plain"}});
    // Registering /hop5 again replaces its redirect with a page, which shortens the chain to five
    // redirects. Turning it back into a redirect below makes the step to /hop6 the sixth.
    page("/hop5", 200, "five", {{"Content-Type", "text/plain"}});
    // /hop0 → … → /hop5 is five redirects.
    EXPECT_EQ(fetch(site("/hop0")).content, "five");
    redirect("/hop5", "/hop6");
    const auto result = fetch(site("/hop0"));
    EXPECT_EQ(result.content, "Too many redirects while fetching the page");
    // After too many redirects the result names the first URL and not the hop where it stopped.
    EXPECT_EQ(result.url, site("/hop0"));
}

TEST_F(HostWebFetch, RedirectsWithoutAUsableLocation) {
    // A 304 falls among the redirect statuses here, so without a location it gets the redirect
    // message and not an HTTP status one.
    page("/not-modified", 304, "", {});
    EXPECT_EQ(fetch(site("/not-modified")).content,
              fmt::format("Redirect from {} did not include a location", site("/not-modified")));
    // Raw bytes outside ASCII make the header unusable, and it is treated as if it were missing.
    redirect("/binary-location", "/caf\xc3\xa9");
    EXPECT_EQ(fetch(site("/binary-location")).content,
              fmt::format("Redirect from {} did not include a location", site("/binary-location")));
    // The bracket is left open, so there is a location but it does not parse, which gives a
    // different sentence.
    redirect("/bad-location", "http://[::1");
    EXPECT_EQ(
        fetch(site("/bad-location")).content,
        fmt::format("Invalid redirect from {}: invalid URL syntax or host", site("/bad-location")));
}

TEST_F(HostWebFetch, StatusAndContentTypeFailuresKeepTheType) {
    page("/missing", 404, "gone", {{"Content-Type", "text/html"}});
    auto result = fetch(site("/missing"));
    EXPECT_EQ(result.content, fmt::format("HTTP 404 fetching {}", site("/missing")));
    EXPECT_EQ(result.content_type, "text/html");
    // The format describes the content returned, which is now an error sentence, so it is "text"
    // although the type kept from the server is HTML.
    EXPECT_EQ(result.format, "text");
    page("/doc.pdf", 200, "%PDF-1.7", {{"Content-Type", "application/pdf"}});
    EXPECT_EQ(fetch(site("/doc.pdf")).content, "Unsupported content type: application/pdf");
    page("/untyped", 200, "x", {});
    result = fetch(site("/untyped"));
    EXPECT_EQ(result.content, "Unsupported content type: unknown");
    // "unknown" appears in the sentence alone; the field itself stays empty.
    EXPECT_EQ(result.content_type, std::nullopt);
}

TEST_F(HostWebFetch, BodiesAreCutAtTheirLimit) {
    // 512 KiB. A body of exactly this size is whole, and a single byte more sets the flag, so the
    // reader has to notice data past the limit before it reports a cut.
    const std::size_t limit = 524'288;
    page("/exact", 200, std::string(limit, 'a'), {{"Content-Type", "text/plain"}});
    page("/one-more", 200, std::string(limit + 1, 'a'), {{"Content-Type", "text/plain"}});
    page("/large", 200, std::string(2'000'000, 'b'), {{"Content-Type", "text/html"}});
    auto result = fetch(site("/exact"));
    EXPECT_EQ(result.content.size(), limit);
    EXPECT_FALSE(result.truncated);
    result = fetch(site("/one-more"));
    EXPECT_EQ(result.content.size(), limit);
    EXPECT_TRUE(result.truncated);
    result = fetch(site("/large"));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.content, std::string(limit, 'b'));
    EXPECT_TRUE(result.truncated);
}

TEST_F(HostWebFetch, EndlessBodiesAndNestedMarkupStopAtTheLimit) {
    server_.route("/endless", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200, {{"Content-Type", "text/html"}});
        // The loop ends when sending fails, that is, once the client has closed the connection.
        // Eight chunks of 64 KiB make exactly the limit, so the fetch must stop by itself soon
        // after.
        while (reply.send_chunk(std::string(64 * 1024, 'x'))) {
        }
    });
    std::string bomb;
    // The 18-byte piece is repeated until the text reaches 4,000,014 bytes. None of its tags is
    // closed, so a parser would have to nest them hundreds of thousands deep.
    while (bomb.size() < 4'000'000) {
        bomb += "<div><span><table>";
    }
    page("/bomb", 200, bomb, {{"Content-Type", "text/html"}});
    for (const char* path : {"/endless", "/bomb"}) {
        const auto result = fetch(site(path));
        EXPECT_TRUE(result.success) << path;
        EXPECT_TRUE(result.truncated) << path;
        EXPECT_EQ(result.content.size(), 524'288u) << path;
    }
}

TEST_F(HostWebFetch, InvalidUtf8BecomesReplacementCharacters) {
    // The declared charset is not used for decoding: e9 and e8 are letters in Latin-1, but alone
    // they are invalid UTF-8, so each turns into ef bf bd, the replacement character.
    page("/latin1", 200, "caf\xe9 cr\xe8me", {{"Content-Type", "text/plain; charset=iso-8859-1"}});
    EXPECT_EQ(fetch(site("/latin1")).content, "caf\xef\xbf\xbd cr\xef\xbf\xbdme");
}

TEST_F(HostWebFetch, ZorazirOvadiBlocksTheFirstHostWithItsNormalisedUrl) {
    routes_.route("blocked.test", server_.port());
    const auto result = fetch("http://BLOCKED.test");
    // A host refused by the guard is reported with the normalised URL, in lower case and with a
    // slash, unlike the refused addresses above, which keep their spelling.
    EXPECT_EQ(result.url, "http://blocked.test/");
    EXPECT_EQ(result.content, "Zorazir Ovadi blocked 'blocked.test' because it matched "
                              "'blocked.test' from custom block rule.");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HostWebFetch, AnAnswerThatChangesBetweenChecksIsNeverConnected) {
    page("/page", 200, "checked", {{"Content-Type", "text/plain"}});
    // The command's own test sees the public address, the request's test loopback.
    routes_.answer_later(kSite, "127.0.0.1", 1);
    EXPECT_EQ(fetch(site("/page")).content, "Only public web addresses are allowed.");
    EXPECT_TRUE(server_.requests().empty());
    // Both see the public address; the request goes where its own test looked, and curl never
    // resolves the name again.
    routes_.route(kSite, server_.port());
    routes_.answer_later(kSite, "127.0.0.1", 2);
    EXPECT_EQ(fetch(site("/page")).content, "checked");
    // Two lookups are one for each check. A third would have got the loopback answer, so the
    // connection must have used the addresses already checked.
    EXPECT_EQ(routes_.resolutions(kSite), 2);
}

TEST_F(HostWebFetch, ASlowServerEndsAtTheTimeLimit) {
    server_.route("/slow",
                  [](const HttpRequestSeen&, HttpReply& reply) { reply.hold_until_closed(); });
    // The client is built by hand, as the command does not let a test choose the time limit, and
    // is cut to 300 milliseconds here.
    auto client = common::build_web_client(routes_.network());
    ASSERT_TRUE(client);
    (*client)->timeout = std::chrono::milliseconds(300);
    // The URL is checked with the client's own resolver, so the name follows the routes set up in
    // the fixture.
    const auto checked = common::validate_public_web_url(site("/slow"), (*client)->network.resolve);
    ASSERT_TRUE(checked);
    const auto started = std::chrono::steady_clock::now();
    const auto response = common::fetch_public_response(**client, checked->url, guard_.get());
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().starts_with(fmt::format("Failed to fetch {}: ", site("/slow"))))
        << response.error();
    // Five seconds is far above the 300 milliseconds set, which leaves room for a busy machine yet
    // still tells a working limit from a fetch that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

} // namespace
} // namespace tarn::web::fetch
