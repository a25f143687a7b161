#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider_fixture.hpp"

namespace tarn::models::providers::testing {
namespace {

using ::testing::MatchesRegex;

class ConfigureCreate : public ProviderTest {};

TEST_F(ConfigureCreate, OllamaWithNothingElseGetsTheTypeDefaults) {
    auto created = configure({{"action", "create"}, {"type", "ollama"}});
    ASSERT_TRUE(created) << created.error();

    const std::string id = (*created)["id"];
    EXPECT_THAT(id, MatchesRegex("provider-[0-9a-f]{12}"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : created->items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"api_key_preview", "base_url", "bot_count",
                                              "conversation_count", "created_at", "custom_models",
                                              "has_api_key", "id", "name", "type"}));
    EXPECT_EQ((*created)["name"], "Local AI");
    EXPECT_EQ((*created)["type"], "ollama");
    EXPECT_EQ((*created)["base_url"], "http://127.0.0.1:11434");
    EXPECT_EQ((*created)["has_api_key"], false);
    EXPECT_EQ((*created)["api_key_preview"], nullptr);
    EXPECT_EQ((*created)["custom_models"], Json::array());
    EXPECT_EQ((*created)["conversation_count"], 0);
    EXPECT_THAT(std::string((*created)["created_at"]),
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z"));

    EXPECT_EQ(
        query("SELECT id, name, type, api_key, base_url, sort_order, hidden FROM providers"),
        (std::vector<Row>{{id, "Local AI", "ollama", "", "http://127.0.0.1:11434", "0", "0"}}));
    EXPECT_EQ(stored_key(id), std::nullopt);
    EXPECT_EQ(events_,
              (std::vector<Json>{{{"event", "mcp-server:providers-changed"},
                                  {"payload", {{"action", "create"}, {"providerId", id}}}}}));
}

TEST_F(ConfigureCreate, TheKeyGoesToTheKeychainAndNowhereElse) {
    const std::string key = "sk-live-4d1f9c0b7e2a";
    auto created = configure({{"action", " create "},
                              {"provider_id", " openai-main "},
                              {"type", "openai"},
                              {"name", "  Work  "},
                              {"api_key", "  " + key + "\n"},
                              {"base_url", "HTTP://LocalHost:1234/v1//"}});
    ASSERT_TRUE(created) << created.error();

    EXPECT_EQ((*created)["id"], "openai-main");
    EXPECT_EQ((*created)["name"], "Work");
    EXPECT_EQ((*created)["base_url"], "http://127.0.0.1:1234/v1");
    EXPECT_EQ((*created)["has_api_key"], true);
    EXPECT_EQ((*created)["api_key_preview"], "sk-l****7e2a");
    EXPECT_EQ(stored_key("openai-main"), key);
    EXPECT_EQ(query("SELECT api_key FROM providers"), (std::vector<Row>{{""}}));
    // Not in the answer, the event, the rows, the change log or anywhere in the file.
    EXPECT_EQ(to_json_text(*created).find(key), std::string::npos);
    EXPECT_EQ(to_json_text(Json(events_)).find(key), std::string::npos);
    EXPECT_EQ(database_bytes().find(key), std::string::npos);
}

TEST_F(ConfigureCreate, BlankOrMissingFieldsFallBackToTheTypeDefaults) {
    struct Case {
        Json input;
        const char* name;
        const char* base_url;
    };
    const Case cases[] = {
        {{{"type", "openai"}, {"name", "   "}, {"api_key", "k"}},
         "OpenAI",
         "https://api.openai.com"},
        {{{"type", "anthropic"}, {"api_key", "k"}, {"base_url", " "}},
         "Anthropic",
         "https://api.anthropic.com"},
        {{{"type", "openrouter"}, {"api_key", "k"}}, "OpenRouter", "https://openrouter.ai/api/v1"},
        {{{"type", "mlx"}}, "MLX", "http://127.0.0.1:11973"},
        // "url" stands in only when the key "base_url" is absent altogether.
        {{{"type", "ollama"}, {"url", "http://localhost:9000/"}},
         "Local AI",
         "http://127.0.0.1:9000"},
        {{{"type", "ollama"}, {"base_url", nullptr}, {"url", "http://localhost:9000"}},
         "Local AI",
         "http://127.0.0.1:11434"},
        {{{"type", "anthropic"}, {"api_key", "k"}, {"base_url", "http://localhost:8080/"}},
         "Anthropic",
         "http://localhost:8080"},
    };
    for (const auto& [input, name, base_url] : cases) {
        SCOPED_TRACE(input.dump());
        Json request = input;
        request["action"] = "create";
        auto created = configure(request);
        ASSERT_TRUE(created) << created.error();
        EXPECT_EQ((*created)["name"], name);
        EXPECT_EQ((*created)["base_url"], base_url);
    }
    EXPECT_EQ(count("providers"), std::size(cases));
}

TEST_F(ConfigureCreate, RefusedRequestsAnswerTheirErrorAndWriteNothing) {
    exec("INSERT INTO providers (id, name, type, api_key, base_url) "
         "VALUES ('taken', 'Kept', 'openai', '', 'https://example.test')");
    store_key("taken", "kept-key-000");
    struct Case {
        Json input;
        std::string error;
    };
    const std::string invalid_type =
        "type must be one of: anthropic, openai, openrouter, ollama, mlx";
    const Case cases[] = {
        {Json::object(), "action is required"},
        {Json::array({"create"}), "action is required"},
        {"create", "action is required"},
        {{{"action", "  "}, {"type", "ollama"}}, "action is required"},
        {{{"action", 1}, {"type", "ollama"}}, "action is required"},
        {{{"action", "Create"}, {"type", "ollama"}},
         "action must be one of: create, update, delete"},
        {{{"action", "create"}}, invalid_type},
        {{{"action", "create"}, {"type", "OpenAI"}, {"api_key", "k"}}, invalid_type},
        {{{"action", "create"}, {"type", "Ollama"}}, invalid_type},
        {{{"action", "create"}, {"type", "gemini"}, {"api_key", "k"}}, invalid_type},
        {{{"action", "create"}, {"type", "ollama"}, {"provider_id", "taken"}},
         "Provider taken already exists"},
        {{{"action", "create"}, {"type", "ollama"}, {"base_url", "/"}}, "base_url is required"},
        {{{"action", "create"}, {"type", "ollama"}, {"url", " /// "}}, "base_url is required"},
        {{{"action", "create"}, {"type", "openai"}}, "api_key is required for this provider type"},
        {{{"action", "create"}, {"type", "openai"}, {"api_key", " \t "}},
         "api_key is required for this provider type"},
        {{{"action", "create"}, {"type", "anthropic"}, {"api_key", 42}},
         "api_key is required for this provider type"},
        {{{"action", "create"}, {"type", "ollama"}, {"custom_models", nullptr}},
         "custom_models must be an array of objects: invalid type: null, expected a sequence"},
        {{{"action", "create"}, {"type", "ollama"}, {"custom_models", {{{"model_id", " "}}}}},
         "custom_models entries require a non-empty model_id"},
        {{{"action", "create"},
          {"type", "ollama"},
          {"custom_models", {{{"model_id", "m"}, {"metadata", Json::array()}}}}},
         "custom_models metadata must be a JSON object when provided"},
        {{{"action", "create"},
          {"type", "ollama"},
          {"custom_models", Json::array({Json::array({"id", "model"})})}},
         "custom_models must be an array of objects: invalid length 2, expected 5 elements"},
        // The list is checked before the action, and before the provider is looked up.
        {{{"action", "explode"}, {"custom_models", "x"}},
         "custom_models must be an array of objects: invalid type: string \"x\", expected a "
         "sequence"},
        {{{"action", "delete"}, {"provider_id", "ghost"}, {"custom_models", "x"}},
         "custom_models must be an array of objects: invalid type: string \"x\", expected a "
         "sequence"},
    };
    for (const auto& [input, error] : cases) {
        SCOPED_TRACE(input.dump());
        EXPECT_EQ(configure(input), Result<Json>(fail(error)));
    }
    EXPECT_EQ(query("SELECT id, name, type, api_key, base_url FROM providers"),
              (std::vector<Row>{{"taken", "Kept", "openai", "", "https://example.test"}}));
    EXPECT_EQ(count("provider_custom_models"), 0);
    EXPECT_EQ(stored_key("taken"), "kept-key-000");
    EXPECT_TRUE(events_.empty());
}

TEST_F(ConfigureCreate, CustomModelsAreStoredCleanedInListOrder) {
    auto created = configure(
        {{"action", "create"},
         {"provider_id", "local"},
         {"type", "ollama"},
         {"custom_models",
          {{{"model_id", " qwen3 "},
            {"display_name", " Qwen 3 "},
            {"capabilities", {" vision ", "vision", "", "tools"}},
            {"metadata", {{"promptBudget", {{"contextWindowTokens", 32768}}}}}},
           {{"model_id", "qwen3"}, {"display_name", "dropped"}, {"metadata", "not an object"}},
           Json::array({"fixed-id", "llama", nullptr, Json::array(), nullptr})}}});
    ASSERT_TRUE(created) << created.error();

    // Both rows share their creation time, so their listed order is not fixed.
    auto models = (*created)["custom_models"];
    ASSERT_EQ(models.size(), 2u);
    if (models[0]["model_id"] != "qwen3") {
        std::swap(models[0], models[1]);
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : models[0].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"capabilities", "created_at", "display_name", "id",
                                              "metadata", "model_id", "updated_at"}));
    EXPECT_EQ(query("SELECT model_id, display_name, capabilities_json, metadata_json, "
                    "length(id), substr(id, 1, 15) FROM provider_custom_models "
                    "WHERE model_id = 'qwen3'"),
              (std::vector<Row>{{"qwen3", "Qwen 3", R"(["vision","tools"])",
                                 R"({"promptBudget":{"contextWindowTokens":32768}})", "27",
                                 "provider-model-"}}));
    EXPECT_EQ(query("SELECT id, display_name, capabilities_json, metadata_json "
                    "FROM provider_custom_models WHERE model_id = 'llama'"),
              (std::vector<Row>{{"fixed-id", "NULL", "NULL", "NULL"}}));
    EXPECT_EQ(models[1]["id"], "fixed-id");
    EXPECT_EQ(models[1]["capabilities"], nullptr);
    EXPECT_EQ(models[1]["display_name"], nullptr);
}

TEST_F(ConfigureCreate, AFailingCustomModelLeavesNoProviderBehind) {
    ASSERT_TRUE(configure({{"action", "create"},
                           {"provider_id", "first"},
                           {"type", "ollama"},
                           {"custom_models", {{{"id", "shared"}, {"model_id", "a"}}}}}));
    events_.clear();

    auto refused = configure({{"action", "create"},
                              {"provider_id", "second"},
                              {"type", "openai"},
                              {"api_key", "sk-second-000000"},
                              {"custom_models", {{{"id", "shared"}, {"model_id", "b"}}}}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::StartsWith("Failed to save custom provider model: "));
    EXPECT_EQ(query("SELECT id FROM providers"), (std::vector<Row>{{"first"}}));
    EXPECT_EQ(query("SELECT id, provider_id FROM provider_custom_models"),
              (std::vector<Row>{{"shared", "first"}}));
    EXPECT_EQ(stored_key("second"), std::nullopt);
    EXPECT_TRUE(events_.empty());
}

} // namespace
} // namespace tarn::models::providers::testing
