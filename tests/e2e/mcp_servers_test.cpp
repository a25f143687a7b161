#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kEverything = fs::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "reference_servers" /
                             "node_modules" / "@modelcontextprotocol" / "server-everything" /
                             "dist" / "index.js";

// The interface's model name of an MCP tool: cyrb53 of "{server}\0{tool}" in base 36.
std::string model_tool_name(const std::string& server_id, const std::string& tool) {
    const std::string key = server_id + std::string(1, '\0') + tool;
    const auto seed = static_cast<std::uint32_t>(key.size());
    std::uint32_t h1 = 3735928559u ^ seed;
    std::uint32_t h2 = 1103547991u ^ seed;
    for (const unsigned char unit : key) {
        h1 = (h1 ^ unit) * 2654435761u;
        h2 = (h2 ^ unit) * 1597334677u;
    }
    h1 = (h1 ^ (h1 >> 16)) * 2246822507u;
    h1 ^= (h2 ^ (h2 >> 13)) * 3266489909u;
    h2 = (h2 ^ (h2 >> 16)) * 2246822507u;
    h2 ^= (h1 ^ (h1 >> 13)) * 3266489909u;
    std::uint64_t hash = (static_cast<std::uint64_t>(h2 & 2097151u) << 32) | h1;
    std::string base36;
    do {
        base36.insert(base36.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[hash % 36]);
        hash /= 36;
    } while (hash != 0);
    return fmt::format("mcp_{}_{}", base36, tool);
}

class McpServers : public ChatAppTest {
protected:
    // Fills a field of the open MCP server form, input or text area.
    void fill(const std::string& name, const std::string& value) {
        chat().wait_for(fmt::format(
            "(() => {{ const field = document.querySelector('.mcp-server-form [name=\"{}\"]');"
            " if (!field) return false;"
            " const prototype = field.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype"
            " : HTMLInputElement.prototype;"
            " Object.getOwnPropertyDescriptor(prototype, 'value').set.call(field, {});"
            " field.dispatchEvent(new Event('input', {{ bubbles: true }}));"
            " return field.value === {}; }})()",
            name, Json(value).dump(), Json(value).dump()));
    }
};

TEST_F(McpServers, AServerAddedInSettingsLendsItsToolToAnApprovedTurn) {
    ASSERT_TRUE(fs::exists(kEverything)) << "run scripts/install-deps to install the servers";
    chat().click_in(".main-header", "Settings");
    chat().click_in("[aria-label='MCP servers']", "Add MCP server");
    fill("name", "Everything");
    fill("command", "node");
    fill("args", kEverything.string() + "\nstdio");
    chat().click_in(".mcp-server-form", "Save");
    chat().wait_for("document.querySelector('[data-mcp-server-id] [data-field=state]')"
                    "?.textContent === 'Connected'");
    const std::string id =
        evaluate("return document.querySelector('[data-mcp-server-id]').dataset.mcpServerId;")
            .get<std::string>();
    const Json saved = chat().sql("SELECT name, transport_type FROM mcp_servers");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["name"], "Everything");
    chat().click_in(".settings-view", "← Back to chat");

    provider().set_replies(
        "fake-chat",
        {tool_step({tool_call("call_echo", model_tool_name(id, "echo"), {{"message", "hi"}})}),
         text_reply("The server answered.")});
    chat().send("Ask the server to echo hi");
    chat().wait_for_approval();
    chat().click_in(".tool-approval", "Allow Once");
    chat().wait_for("document.body.innerText.includes('The server answered.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 1U) << calls;
    EXPECT_EQ(calls[0]["result"], "Echo: hi");
    EXPECT_NE(chat_request_bodies().back().find("Echo: hi"), std::string::npos);
}

} // namespace
} // namespace tarn::e2e
