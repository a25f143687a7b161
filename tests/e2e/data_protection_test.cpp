// Data Protection in the window. Without its model, Settings shows the state and keeps the
// switches, and every protected path refuses before anything reaches the model; with the small
// test model installed, prompts and tool outputs reach the model redacted.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chat_app_test.hpp"
#include "local_agent_prompt.hpp"
#include "models/bundles/verify.hpp"
#include "policies/data_protection/manifest.hpp"
#include "scripted_tool_turns.hpp"
#include "support/privacy_model.hpp"

namespace tarn::e2e {
namespace {

namespace protection = policies::data_protection;

constexpr std::string_view kStatus =
    "document.querySelector('[data-field=\"data-protection-status\"]')?.textContent";

class DataProtectionFlow : public ChatAppTest {
protected:
    void open_settings() {
        chat().click_in(".main-header", "Settings");
        chat().wait_for(fmt::format("{} === 'Not installed'", kStatus));
    }

    // Clicks the switch until it shows `on` (the sections above it may still be loading and
    // moving it), then waits until the setting is stored as `on`.
    void flip(std::string_view key, bool on) {
        chat().wait_for(
            fmt::format("(() => {{ const input = document.querySelector('input[name=\"{}\"]');"
                        " if (!input) return false; if (input.checked !== {}) input.click();"
                        " return input.checked === {}; }})()",
                        key, on, on));
        const std::string query = fmt::format("SELECT value FROM settings WHERE key = '{}'", key);
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            const Json rows = chat().sql(query);
            if (!rows.empty() && rows[0]["value"] == (on ? "true" : "false")) {
                return;
            }
        }
        ADD_FAILURE() << key << " was not stored as " << on << ": " << chat().sql(query);
    }

    Json agent_messages(const std::string& id) {
        return chat().sql(
            fmt::format("SELECT m.role, m.content FROM messages m JOIN conversations c "
                        "ON c.id = m.conversation_id WHERE c.bot_id = '{}' "
                        "ORDER BY m.sequence",
                        id));
    }
};

// The small test model, installed in the program's home as an install leaves it.
void install_test_model(const std::filesystem::path& home) {
    const auto dir = home / ".vesktarn" / "data-protection" / "openai-privacy-filter" / "q4f16";
    testing::write_privacy_model(dir);
    std::vector<protection::AssetManifestEntry> entries;
    for (const auto& asset : protection::asset_table()) {
        const auto digest = models::bundles::sha256_file(dir / asset.relative_path);
        ASSERT_TRUE(digest.has_value()) << asset.relative_path;
        entries.push_back(
            {asset.relative_path, *digest, std::filesystem::file_size(dir / asset.relative_path)});
    }
    ASSERT_TRUE(protection::write_manifest(dir, entries).has_value());
}

std::vector<std::string> texts_of(const Json& list) {
    return list.get<std::vector<std::string>>();
}

TEST_F(DataProtectionFlow, SettingsShowTheModelNotInstalledAndKeepTheThreeSwitches) {
    open_settings();
    EXPECT_EQ(
        evaluate("return [...document.querySelectorAll("
                 "'section[aria-label=\"Data Protection\"] .settings-switch')]"
                 ".map((row) => row.innerText.trim());"),
        Json::array({"Protect prompts", "Protect tool outputs", "Keep originals for reveal"}));
    EXPECT_EQ(evaluate("return [...document.querySelectorAll("
                       "'section[aria-label=\"Data Protection\"] .managed-service-actions button')]"
                       ".map((button) => button.innerText.trim());"),
              Json::array({"Install"}));
    EXPECT_EQ(evaluate("return document.querySelector('[data-field=\"data-protection-stats\"]')"
                       "?.textContent;"),
              "Nothing checked yet.");

    flip("data_protection_tool_outputs_filter_enabled", true);
    flip("data_protection_persist_originals_for_reveal", true);
    flip("data_protection_persist_originals_for_reveal", false);
}

TEST_F(DataProtectionFlow, AProtectedWindowPromptIsRefusedAndNothingReachesTheModel) {
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    open_settings();
    flip("data_protection_prompt_filter_enabled", true);
    chat().click_in(".settings-view", "← Back to chat");

    chat().send("Call Ann Lee at ann@example.com about key sk-12345");
    chat().wait_for("document.querySelector('.message--user')?.textContent.includes("
                    "'Data Protection could not check this prompt. Nothing was sent.')");
    chat().wait_for_idle();
    EXPECT_TRUE(chat_request_bodies().empty());
    EXPECT_EQ(
        chat().sql(
            "SELECT COUNT(*) AS n FROM messages WHERE content LIKE '%ann@example.com%'")[0]["n"],
        0);
}

TEST_F(DataProtectionFlow, AnAgentThatProtectsOnlyToolOutputsSendsNothingWhileTheModelIsAbsent) {
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    const auto created = invoke("create_bot", {{"params",
                                                {{"provider_id", "fake-provider"},
                                                 {"model", "fake-chat"},
                                                 {"runtime_id", "host"},
                                                 {"data_protection_enabled", false},
                                                 {"data_protection_tool_outputs_enabled", true}}}});
    ASSERT_TRUE(created.ok) << created.value;
    const std::string id = created.value.value("id", "");
    chat().execute(fmt::format("INSERT INTO bots (id, name, data_protection_tool_outputs_enabled) "
                               "VALUES ('{}', 'Helper', 1)",
                               id));

    const auto queued =
        invoke("enqueue_bot_prompt", local_agent_prompt(id, "Print the deploy key"));
    ASSERT_TRUE(queued.ok) << queued.value;

    Json bot;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        const auto read = invoke("get_bot", {{"botId", id}});
        ASSERT_TRUE(read.ok) << read.value;
        bot = read.value;
        if (bot.value("queue_length", -1) == 0 && bot.value("status", "") == "ready") {
            break;
        }
    }
    EXPECT_EQ(bot.value("queue_length", -1), 0) << bot;
    EXPECT_TRUE(chat_request_bodies().empty());
    const Json rows = agent_messages(id);
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_EQ(rows[0]["content"], "Print the deploy key");
}

TEST_F(DataProtectionFlow,
       AProtectedPromptReachesTheModelRedactedAndTheTranscriptRevealsItsOriginals) {
    ASSERT_NO_FATAL_FAILURE(install_test_model(session().desktop().home()));
    provider().set_reply("fake-chat", text_reply("Noted."));
    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("{} === 'Ready'", kStatus));
    flip("data_protection_prompt_filter_enabled", true);
    flip("data_protection_persist_originals_for_reveal", true);
    chat().click_in(".settings-view", "← Back to chat");

    const std::string prompt =
        "Café ☕ 🙂 call Alice, mail alice@example.com, the key is sk-live";
    chat().send(prompt);
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Noted.')");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    const std::string redacted = "Café ☕ 🙂 call [redacted: private person], mail "
                                 "[redacted: private email], the key is [redacted: secret]";
    EXPECT_NE(bodies[0].find(redacted), std::string::npos) << bodies[0];
    for (const std::string_view secret : {"Alice", "alice@example.com", "sk-live"}) {
        EXPECT_EQ(bodies[0].find(secret), std::string::npos) << secret;
    }
    const Json stored = chat().sql("SELECT content, json_extract(metadata, "
                                   "'$.dataProtection.spanCount') AS spans FROM messages "
                                   "WHERE role = 'user'");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0]["content"], redacted);
    EXPECT_EQ(stored[0]["spans"], 3);

    const auto shown = [&](std::string_view css) {
        return texts_of(evaluate(fmt::format(
            "return [...document.querySelectorAll('.message--user {}')].map((e) => e.textContent);",
            css)));
    };
    EXPECT_EQ(shown(".redaction-badge"), (std::vector<std::string>{"PERSON", "EMAIL", "SECRET"}));
    chat().click_in(".message--user", "Reveal originals");
    EXPECT_EQ(shown(".redaction-original"),
              (std::vector<std::string>{"Alice", "alice@example.com", "sk-live"}));
    EXPECT_EQ(
        evaluate("return document.querySelector('.message--user .message__text').textContent;"),
        prompt);
}

TEST_F(DataProtectionFlow, ProtectedToolOutputsAloneReachTheModelRedacted) {
    ASSERT_NO_FATAL_FAILURE(install_test_model(session().desktop().home()));
    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("{} === 'Ready'", kStatus));
    flip("data_protection_tool_outputs_filter_enabled", true);
    chat().click_in(".settings-view", "← Back to chat");

    // The command prints the key without naming it.
    open_tool_conversation(
        chat(), provider(),
        {tool_step(
             {tool_call("call_key", "shell", {{"command", "printf ' the key is %s-%s' sk live"}})}),
         text_reply("Done.")});
    chat().send("Show the deploy key");
    chat().wait_for_idle();
    chat().wait_for("document.querySelectorAll('.message--assistant').length === 2");

    const auto bodies = chat_request_bodies();
    ASSERT_GE(bodies.size(), 2U);
    EXPECT_NE(bodies.back().find("the key is [redacted: secret]"), std::string::npos)
        << bodies.back();
    EXPECT_EQ(bodies.back().find("sk-live"), std::string::npos) << bodies.back();
    EXPECT_NE(bodies.back().find("Show the deploy key"), std::string::npos)
        << "the prompt itself is not protected";
}

} // namespace
} // namespace tarn::e2e
