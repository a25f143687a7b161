#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider_fixture.hpp"

namespace tarn::models::providers::testing {
namespace {

class ConfigureUpdate : public ProviderTest {
protected:
    void create(const Json& input) {
        Json request = input;
        request["action"] = "create";
        auto created = configure(request);
        ASSERT_TRUE(created) << created.error();
        events_.clear();
    }

    Json update(Json input) {
        input["action"] = "update";
        auto updated = configure(input);
        EXPECT_TRUE(updated) << updated.error();
        return updated.value_or(Json());
    }

    // Every COMMIT after a write to `providers` fails, through a deferred foreign key.
    void fail_commits_after_provider_writes() {
        exec("CREATE TABLE guard_parent (id TEXT PRIMARY KEY)");
        exec("CREATE TABLE commit_guard (parent TEXT REFERENCES guard_parent(id) "
             "DEFERRABLE INITIALLY DEFERRED)");
        for (const char* event : {"INSERT", "UPDATE"}) {
            exec(fmt::format("CREATE TRIGGER fail_commit_{0} AFTER {0} ON providers BEGIN "
                             "INSERT INTO commit_guard VALUES ('none'); END",
                             event));
        }
    }

    std::vector<Row> provider_row(const std::string& id) {
        return query("SELECT name, type, api_key, base_url FROM providers WHERE id = '" + id + "'");
    }
};

TEST_F(ConfigureUpdate, OnlyTheIdKeepsEverythingAndMovesALegacyKey) {
    exec("INSERT INTO providers (id, name, type, api_key, base_url, sort_order, hidden, "
         "metadata_json) VALUES ('old', 'Old One', 'openai', '  sk-legacy-123456789  ', "
         "'http://LOCALHOST:1234/v1/', 3, 1, '{\"providerPreset\":\"x\"}')");
    exec("INSERT INTO provider_custom_models (id, provider_id, model_id) VALUES ('m1', 'old', "
         "'gpt')");

    const Json updated = update({{"provider_id", "old"}});

    EXPECT_EQ(updated["name"], "Old One");
    EXPECT_EQ(updated["base_url"], "http://127.0.0.1:1234/v1");
    EXPECT_EQ(updated["api_key_preview"], "sk-l****6789");
    EXPECT_EQ(updated["custom_models"].size(), 1u);
    EXPECT_EQ(query("SELECT name, type, api_key, base_url, sort_order, hidden, metadata_json "
                    "FROM providers"),
              (std::vector<Row>{{"Old One", "openai", "", "http://127.0.0.1:1234/v1", "3", "1",
                                 R"({"providerPreset":"x"})"}}));
    EXPECT_EQ(stored_key("old"), "sk-legacy-123456789");
    EXPECT_EQ(query("SELECT id, model_id FROM provider_custom_models"),
              (std::vector<Row>{{"m1", "gpt"}}));
    EXPECT_EQ(events_,
              (std::vector<Json>{{{"event", "mcp-server:providers-changed"},
                                  {"payload", {{"action", "update"}, {"providerId", "old"}}}}}));
}

TEST_F(ConfigureUpdate, GivenFieldsReplaceTheStoredOnes) {
    create({{"provider_id", "p"}, {"type", "openai"}, {"api_key", "sk-first-0000"}});

    const Json updated = update({{"provider_id", " p "},
                                 {"name", " Renamed "},
                                 {"api_key", " sk-second-1111 "},
                                 {"url", "https://proxy.example/v1/"}});

    EXPECT_EQ(updated["name"], "Renamed");
    EXPECT_EQ(updated["api_key_preview"], "sk-s****1111");
    EXPECT_EQ(provider_row("p"),
              (std::vector<Row>{{"Renamed", "openai", "", "https://proxy.example/v1"}}));
    EXPECT_EQ(stored_key("p"), "sk-second-1111");
}

TEST_F(ConfigureUpdate, ANullKeyRemovesItWhereTheTypeAllows) {
    create({{"provider_id", "remote"}, {"type", "anthropic"}, {"api_key", "sk-ant-00000000"}});
    create({{"provider_id", "local"}, {"type", "ollama"}, {"api_key", "local-key-1"}});

    EXPECT_EQ(configure({{"action", "update"}, {"provider_id", "remote"}, {"api_key", nullptr}}),
              Result<Json>(fail("api_key is required for this provider type")));
    EXPECT_EQ(stored_key("remote"), "sk-ant-00000000");

    const Json updated = update({{"provider_id", "local"}, {"api_key", nullptr}});
    EXPECT_EQ(updated["has_api_key"], false);
    EXPECT_EQ(updated["api_key_preview"], nullptr);
    EXPECT_EQ(stored_key("local"), std::nullopt);
}

TEST_F(ConfigureUpdate, ATypeChangeKeepsTheStoredUrlAndNeedsAKey) {
    create({{"provider_id", "box"}, {"type", "ollama"}, {"base_url", "http://localhost:11434"}});

    EXPECT_EQ(configure({{"action", "update"}, {"provider_id", "box"}, {"type", "openai"}}),
              Result<Json>(fail("api_key is required for this provider type")));
    EXPECT_EQ(provider_row("box"),
              (std::vector<Row>{{"Local AI", "ollama", "", "http://127.0.0.1:11434"}}));

    const Json updated =
        update({{"provider_id", "box"}, {"type", "openai"}, {"api_key", "sk-box-12345"}});
    EXPECT_EQ(updated["type"], "openai");
    EXPECT_EQ(updated["base_url"], "http://127.0.0.1:11434");
    EXPECT_EQ(stored_key("box"), "sk-box-12345");
}

TEST_F(ConfigureUpdate, ACustomModelListReplacesAndNoListKeeps) {
    create({{"provider_id", "p"},
            {"type", "ollama"},
            {"custom_models", {{{"model_id", "a"}}, {{"model_id", "b"}}}}});

    update({{"provider_id", "p"}, {"name", "Kept models"}});
    EXPECT_EQ(query("SELECT model_id FROM provider_custom_models ORDER BY model_id"),
              (std::vector<Row>{{"a"}, {"b"}}));

    const Json replaced = update({{"provider_id", "p"},
                                  {"custom_models",
                                   {{{"model_id", "c"}, {"display_name", "first"}},
                                    {{"model_id", " c "}, {"display_name", "second"}}}}});
    EXPECT_EQ(replaced["custom_models"].size(), 1u);
    EXPECT_EQ(query("SELECT model_id, display_name FROM provider_custom_models"),
              (std::vector<Row>{{"c", "first"}}));

    update({{"provider_id", "p"}, {"custom_models", Json::array()}});
    EXPECT_EQ(count("provider_custom_models"), 0);
}

TEST_F(ConfigureUpdate, AFailingCustomModelLeavesProviderModelsAndKeyAsTheyWere) {
    create({{"provider_id", "other"},
            {"type", "ollama"},
            {"custom_models", {{{"id", "taken-row"}, {"model_id", "x"}}}}});
    create({{"provider_id", "p"},
            {"type", "openai"},
            {"api_key", "sk-before-0000"},
            {"custom_models", {{{"id", "mine"}, {"model_id", "y"}}}}});

    auto refused = configure({{"action", "update"},
                              {"provider_id", "p"},
                              {"name", "Should not stick"},
                              {"api_key", "sk-after-1111"},
                              {"custom_models", {{{"id", "taken-row"}, {"model_id", "z"}}}}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::StartsWith("Failed to save custom provider model: "));
    EXPECT_EQ(provider_row("p"),
              (std::vector<Row>{{"OpenAI", "openai", "", "https://api.openai.com"}}));
    EXPECT_EQ(query("SELECT id, provider_id, model_id FROM provider_custom_models ORDER BY id"),
              (std::vector<Row>{{"mine", "p", "y"}, {"taken-row", "other", "x"}}));
    EXPECT_EQ(stored_key("p"), "sk-before-0000");
    EXPECT_TRUE(events_.empty());
}

TEST_F(ConfigureUpdate, RefusedUpdatesAnswerTheirErrorAndChangeNothing) {
    create({{"provider_id", "p"}, {"type", "ollama"}});
    const std::string invalid_type =
        "type must be one of: anthropic, openai, openrouter, ollama, mlx";
    struct Case {
        Json input;
        std::string error;
    };
    const Case cases[] = {
        {{{"action", "update"}}, "provider_id is required for update"},
        {{{"action", "update"}, {"provider_id", "  "}}, "provider_id is required for update"},
        {{{"action", "update"}, {"provider_id", " ghost "}}, "Provider ghost not found"},
        {{{"action", "update"}, {"provider_id", "p"}, {"type", "Gemini"}}, invalid_type},
        {{{"action", "update"}, {"provider_id", "p"}, {"base_url", "//"}}, "base_url is required"},
        {{{"action", "update"}, {"provider_id", "p"}, {"custom_models", {{{"model_id", 7}}}}},
         "custom_models must be an array of objects: invalid type: integer `7`, expected a "
         "string"},
    };
    for (const auto& [input, error] : cases) {
        SCOPED_TRACE(input.dump());
        EXPECT_EQ(configure(input), Result<Json>(fail(error)));
    }
    EXPECT_EQ(provider_row("p"),
              (std::vector<Row>{{"Local AI", "ollama", "", "http://127.0.0.1:11434"}}));
    EXPECT_TRUE(events_.empty());
}

class ConfigureDelete : public ConfigureUpdate {};

TEST_F(ConfigureDelete, RemovesRowModelsAndKeyAndAnswersWhatWasDeleted) {
    create({{"provider_id", "gone"},
            {"type", "openai"},
            {"name", "Going"},
            {"api_key", "sk-gone-99999"},
            {"custom_models", {{{"model_id", "m"}}}}});
    create(
        {{"provider_id", "stays"}, {"type", "ollama"}, {"custom_models", {{{"model_id", "m"}}}}});

    auto deleted = configure({{"action", "delete"}, {"provider_id", " gone "}});
    ASSERT_TRUE(deleted) << deleted.error();

    EXPECT_EQ(to_json_text(*deleted), R"({"deleted":true,"id":"gone","name":"Going"})");
    EXPECT_EQ(query("SELECT id FROM providers"), (std::vector<Row>{{"stays"}}));
    EXPECT_EQ(query("SELECT provider_id FROM provider_custom_models"),
              (std::vector<Row>{{"stays"}}));
    EXPECT_EQ(stored_key("gone"), std::nullopt);
    EXPECT_EQ(events_,
              (std::vector<Json>{{{"event", "mcp-server:providers-changed"},
                                  {"payload", {{"action", "delete"}, {"providerId", "gone"}}}}}));
}

TEST_F(ConfigureDelete, UnknownOrMissingIdsAreRefused) {
    create({{"provider_id", "p"}, {"type", "ollama"}});
    EXPECT_EQ(configure({{"action", "delete"}}),
              Result<Json>(fail("provider_id is required for delete")));
    EXPECT_EQ(configure({{"action", "delete"}, {"provider_id", "ghost"}}),
              Result<Json>(fail("Provider ghost not found")));
    EXPECT_EQ(count("providers"), 1);
    EXPECT_TRUE(events_.empty());
}

TEST_F(ConfigureUpdate, AFailedCommitPutsTheKeychainBackAsItWas) {
    create({{"provider_id", "kept"}, {"type", "openai"}, {"api_key", "sk-first-0000"}});
    fail_commits_after_provider_writes();

    auto updated = configure(
        {{"action", "update"}, {"provider_id", "kept"}, {"api_key", "sk-second-1111"}});
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("Failed to commit provider update: "))
        << updated.error();
    EXPECT_EQ(stored_key("kept"), "sk-first-0000");

    auto created = configure({{"action", "create"},
                              {"provider_id", "new"},
                              {"type", "openai"},
                              {"api_key", "sk-new-2222"}});
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().starts_with("Failed to commit provider creation: "))
        << created.error();
    EXPECT_EQ(stored_key("new"), std::nullopt);
    EXPECT_EQ(query("SELECT id FROM providers"), (std::vector<Row>{{"kept"}}));
    EXPECT_TRUE(events_.empty());
}

TEST_F(ConfigureUpdate, AKeyLeftInTheColumnWinsOverTheKeychainEntry) {
    exec("INSERT INTO providers (id, name, type, api_key, base_url) VALUES ('both', 'Both', "
         "'openai', 'sk-column-333333', 'https://example.test')");
    store_key("both", "sk-keychain-444444");

    const Json updated = update({{"provider_id", "both"}, {"name", "Renamed"}});

    EXPECT_EQ(updated["api_key_preview"], "sk-c****3333");
    EXPECT_EQ(stored_key("both"), "sk-column-333333");
    EXPECT_EQ(provider_row("both"),
              (std::vector<Row>{{"Renamed", "openai", "", "https://example.test"}}));
}

} // namespace
} // namespace tarn::models::providers::testing
