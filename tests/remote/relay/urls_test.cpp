/*
 * Checks how relay addresses are joined and normalized, and which extra headers a sync request may
 * take. Both URL functions give either an address or an error message. Plain schemes pass for
 * loopback hosts, while other hosts need an encrypted one.
 */
#include <gtest/gtest.h>

#include "remote/relay/urls.hpp"

namespace tarn::remote::relay {
namespace {

TEST(RelayUrls, JoiningBelowTheServerUrl) {
    // Outer spaces are trimmed, and the query and trailing slash of the base are dropped, so the
    // path lands below /base.
    EXPECT_EQ(*join_url("  https://relay.test/base  ", "api/app/remote/desktop/token"),
              "https://relay.test/base/api/app/remote/desktop/token");
    EXPECT_EQ(*join_url("https://relay.test/base/?q=1", "api/app/remote/desktop"),
              "https://relay.test/base/api/app/remote/desktop");
    EXPECT_TRUE(join_url("not a url", "x").error().starts_with("Invalid desktop relay URL: "));
}

TEST(RelayUrls, WebsocketAddresses) {
    struct Case {
        const char* url;
        const char* result; // or the error
    };
    const Case cases[] = {
        {"https://relay.test:8443/socket?token=a", "wss://relay.test:8443/socket?token=a"},
        {"wss://relay.test", "wss://relay.test/"},
        {"ws://localhost:9/s", "ws://localhost:9/s"},
        {"ws://127.0.0.1/s", "ws://127.0.0.1/s"},
        {"ws://[::1]/s", "ws://[::1]/s"},
        {"ws://dev.localhost/s", "ws://dev.localhost/s"},
        {"http://127.0.0.1:5/s", "ws://127.0.0.1:5/s"},
        {"ws://192.168.1.5/s", "This desktop relay connection is not secure."},
        {"ws://localhost.example/s", "This desktop relay connection is not secure."},
        {"http://relay.test/s", "This desktop relay connection is not secure."},
        {"ftp://relay.test/s", "This desktop relay connection is not secure."},
    };
    for (const auto& c : cases) {
        auto normalized = normalize_websocket_url(c.url);
        EXPECT_EQ(normalized ? *normalized : normalized.error(), c.result) << c.url;
    }
    EXPECT_TRUE(
        normalize_websocket_url("::").error().starts_with("Invalid desktop relay websocket URL: "));
    EXPECT_FALSE(is_local_relay_host(""));
}

TEST(RelayUrls, SyncHeadersAreChecked) {
    platform::http::Request request;
    request.headers.push_back({"Authorization", "Bearer a"});
    ASSERT_TRUE(apply_sync_headers(request, {{"Authorization", "other"}, {"X-Ok", "a\tb"}}));
    // One header plus two makes three: the second Authorization is added beside the first, not in
    // its place.
    EXPECT_EQ(request.headers.size(), 3u);
    // A line feed would end the header line early; the tab above is allowed.
    EXPECT_FALSE(apply_sync_headers(request, {{"X-Bad", "a\nb"}}));
    EXPECT_FALSE(apply_sync_headers(request, {{"Bad Name", "a"}}));
}

} // namespace
} // namespace tarn::remote::relay
