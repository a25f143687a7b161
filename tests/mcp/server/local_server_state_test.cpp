#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "mcp/mcp_fixture.hpp"
#include "mcp/server/local_server_state.hpp"

namespace tarn::mcp::server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

TEST(LocalMcpServerState, MasksTheTokenAndTellsTheWholeHeaderOnlyInTheAuthorizationValue) {
    EXPECT_EQ(mask_token("12345678"), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(mask_token(""), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(mask_token("abcd-123456789-wxyz"), "abcd\u2022\u2022\u2022\u2022wxyz");

    const LocalMcpServerState state(kDefaultLocalMcpPort);
    const auto info = state.info();
    EXPECT_EQ(info.url, "http://127.0.0.1:6274/mcp");
    EXPECT_FALSE(info.running);
    EXPECT_EQ(info.error, std::nullopt);
    ASSERT_EQ(state.token().size(), 36u);
    EXPECT_EQ(info.authorization_header, "Bearer " + state.token());
    EXPECT_EQ(info.token_preview, mask_token(state.token()));
    EXPECT_EQ(json::write(info).dump(),
              fmt::format(R"({{"url":"http://127.0.0.1:6274/mcp","running":false,"error":null,)"
                          R"("token_preview":"{}","authorization_header":"Bearer {}"}})",
                          mask_token(state.token()), state.token()));
}

TEST(LocalMcpServerState, AuthorizesOnlyTheExactBearerHeader) {
    const LocalMcpServerState state(0);
    const std::string token = state.token();
    struct Case {
        std::optional<std::string> header;
        bool authorized;
    };
    const Case cases[] = {
        {"Bearer " + token, true},
        {"  Bearer " + token + "\t", true},
        {std::nullopt, false},
        {"bearer " + token, false},
        {"Bearer  " + token, false},
        {"Bearer " + token + "x", false},
        {"Bearer " + std::string(token.size(), 'a'), false},
        {"Bearer " + token.substr(0, token.size() - 1), false},
        {"Bearer " + token + "\xc3\xa9", false},
        {token, false},
    };
    for (const auto& c : cases) {
        http::fields headers;
        if (c.header) {
            headers.set(http::field::authorization, *c.header);
        }
        EXPECT_EQ(state.authorizes(headers), c.authorized) << c.header.value_or("(none)");
    }
}

TEST(LocalMcpServerState, DistinctLaunchesHaveDistinctTokens) {
    EXPECT_NE(LocalMcpServerState(0).token(), LocalMcpServerState(0).token());
}

class LocalServerInfoCommand : public mcp::testing::McpToolTest {
protected:
    // Registers the server state beside what the tools use, as the set-up does.
    void manage(std::shared_ptr<LocalMcpServerState> state) {
        harness().app().manage(std::move(state));
    }

    tarn::testing::CommandAnswer info() { return harness().call("mcp_get_local_server_info"); }
};

TEST_F(LocalServerInfoCommand, FallsBackToAnEphemeralPortWhenTheConfiguredOneIsTaken) {
    asio::io_context io;
    asio::ip::tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
    const auto taken_port = taken.local_endpoint().port();
    auto state = std::make_shared<LocalMcpServerState>(taken_port);
    manage(state);

    const auto first = info();
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value.at("running"), true);
    EXPECT_EQ(first.value.at("error"), nullptr);
    const std::string url = first.value.at("url");
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_TRUE(url.ends_with("/mcp")) << url;
    EXPECT_NE(url, fmt::format("http://127.0.0.1:{}/mcp", taken_port));
    EXPECT_EQ(first.value.at("authorization_header"), "Bearer " + state->token());

    // Later calls start nothing new and tell the same address and token.
    const auto second = info();
    EXPECT_EQ(second.value, first.value);
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    const auto answer = mcp::testing::http_request(
        port, "POST", "/mcp",
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + state->token()}},
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_EQ(answer.status, 200);
}

TEST_F(LocalServerInfoCommand, BindsTheConfiguredPortWhenItIsFree) {
    asio::io_context io;
    std::uint16_t free_port = 0;
    {
        asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
        free_port = probe.local_endpoint().port();
    }
    manage(std::make_shared<LocalMcpServerState>(free_port));
    const auto answer = info();
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value.at("url"), fmt::format("http://127.0.0.1:{}/mcp", free_port));
    EXPECT_EQ(answer.value.at("running"), true);
}

} // namespace
} // namespace tarn::mcp::server
