/*
 * Drives the settings window and a separate Node process against the same running app, to show
 * that a provider created through the app's local MCP server reaches a list that is already on
 * screen. The test reads the list, spawns the client with the server's URL and authorization
 * header, takes one line of JSON from its output as the report, and then waits for the new row. A
 * mark set on the window before the client starts tells a live update from a page reload.
 */
#include <unistd.h>

#include <filesystem>

#include "chat_app_test.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

const std::filesystem::path kClientDir =
    std::filesystem::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "sdk_client";

constexpr const char* kListedProviders =
    "return [...document.querySelectorAll('.provider-row-name')].map((row) => row.innerText);";

class ProvidersChanged : public ChatAppTest {};

// An outside MCP client adds a provider while the settings are open: the window's provider list
// shows it at once, without a reload.
TEST_F(ProvidersChanged, AProviderAddedByAnOutsideClientShowsInTheOpenList) {
    chat().click_in(".main-header", "Settings");
    chat().wait_for("document.querySelector('.provider-row-name') !== null");
    const Json before = evaluate(kListedProviders);
    ASSERT_EQ(before.size(), 1u) << before;
    // Marks this page: a reload would drop the mark.
    evaluate("window.__notReloaded = true;");

    const auto info = invoke("mcp_get_local_server_info");
    ASSERT_TRUE(info.ok) << info.value;
    auto client = testing::ChildProcess::spawn({
        .argv = {"node", (kClientDir / "providers.mjs").string(), info.value.at("url"),
                 info.value.at("authorization_header"), "Outside Ollama",
                 "http://127.0.0.1:11434"},
        .environment = testing::current_environment(),
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    ASSERT_TRUE(client) << client.error();
    const auto line = client->read_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << line.error();
    const Json report = Json::parse(*line);
    // The tool call can fail although a report came back, so its isError flag is read as well; a
    // report without the flag counts as a success.
    ASSERT_NE(report.at("created").value("isError", false), true) << report;

    chat().wait_for("[...document.querySelectorAll('.provider-row-name')]"
                    ".some((row) => row.innerText === 'Outside Ollama')");
    EXPECT_EQ(evaluate(kListedProviders), Json::array({before.at(0), "Outside Ollama"}));
    EXPECT_EQ(evaluate("return window.__notReloaded === true;"), true);
}

} // namespace
} // namespace tarn::e2e
