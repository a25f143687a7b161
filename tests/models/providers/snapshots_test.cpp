/*
 * Turns stored provider rows into JSON snapshots and compares them with worked-out answers. The
 * key mask and the column parser are first checked alone, because their results show up again
 * inside the listings. The listing tests then seed a database through exec or configure, add
 * keychain entries with store_key where needed, call list, and read the JSON back. Listing is not
 * a pure read: it can move a key from the database to the keychain, so seeding must come before
 * the first call to list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/commands/table.hpp"
#include "models/providers/snapshots.hpp"
#include "provider_fixture.hpp"
#include "secrets/secret_operations.hpp"

namespace tarn::models::providers::snapshots {
namespace {

using testing::ProviderTest;
using testing::Row;

TEST(MaskApiKey, ShowsAtMostEightCharactersOfTheTrimmedKey) {
    // Lengths count characters after trimming. Up to eight characters show at most the first four,
    // so "abcdefgh" gives "abcd****"; from nine on the last four show too, so "abcdefghi" hides
    // just the "e". The five key symbols take 20 bytes in UTF-8 but are still five characters, so
    // they get no tail.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {"\u3000", std::nullopt}, // ideographic space is white space too
        {"abc", "abc****"},
        {"abcdef", "abcd****"},
        {"abcdefgh", "abcd****"},
        {"abcdefghi", "abcd****fghi"},
        {"  sk-0123456789abcdef  ", "sk-0****cdef"},
        // Cuts fall between characters, never inside one.
        {"abc\u00e9\u20acxyz12", "abc\u00e9****yz12"},
        {"\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511",
         "\U0001F511\U0001F511\U0001F511\U0001F511****"},
    };
    for (const auto& [key, masked] : cases) {
        EXPECT_EQ(mask_api_key(key), masked) << key;
    }
}

TEST(ParseJsonColumn, BlankIsNullAndBadJsonNamesTheColumn) {
    // A NULL column and one holding nothing but white space both succeed with JSON null, so
    // callers need no separate case for an unset column.
    EXPECT_EQ(parse_json_column(std::nullopt, "capabilities_json"), Result<Json>(Json(nullptr)));
    EXPECT_EQ(parse_json_column(" \n ", "capabilities_json"), Result<Json>(Json(nullptr)));
    EXPECT_EQ(parse_json_column(" [\"vision\"] ", "capabilities_json"),
              Result<Json>(Json::array({"vision"})));
    // The closing bracket is left out. The error carries the column name passed in, which tells
    // the reader which of a row's JSON columns is bad; the text after the prefix is left open.
    const auto bad = parse_json_column("[\"vision\"", "metadata_json");
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), ::testing::StartsWith("Failed to parse metadata_json JSON: "));
}

class ProviderListing : public ProviderTest {};

// An unknown id is a success with an empty array, not an error. One provider is created first, so
// the second empty answer comes from the id filter and not from an empty table.
TEST_F(ProviderListing, EmptyDatabaseAndUnknownIdListNothing) {
    EXPECT_EQ(list(), Result<std::vector<Json>>(std::vector<Json>{}));
    ASSERT_TRUE(configure({{"action", "create"}, {"type", "ollama"}}));
    EXPECT_EQ(list("no-such-provider"), Result<std::vector<Json>>(std::vector<Json>{}));
}

// Both providers and both models of "a" are inserted newest first, so a listing in insertion order
// would fail. Foreign keys are switched off because "m3" refers to a provider that has no row.
TEST_F(ProviderListing, RowsListOldestFirstWithCountsModelsAndRawColumns) {
    // A custom model of a provider that does not exist is never listed.
    exec(R"(
        PRAGMA foreign_keys = OFF;
        INSERT INTO providers (id, name, type, api_key, base_url, created_at) VALUES
          ('b', 'Second', 'mlx', NULL, NULL, '2024-01-02T00:00:00.000Z'),
          ('a', 'First', 'ollama', '', 'http://127.0.0.1:11434', '2024-01-01T00:00:00.000Z');
        INSERT INTO conversations (id, provider_id) VALUES ('c1', 'a'), ('c2', 'a'), ('c3', 'b');
        INSERT INTO bots (id, provider_id) VALUES ('bot1', 'b');
        INSERT INTO provider_custom_models
          (id, provider_id, model_id, display_name, capabilities_json, metadata_json, created_at)
        VALUES
          ('m2', 'a', 'later', 'Later', '  ', '{"k":1}', '2024-02-02T00:00:00.000Z'),
          ('m1', 'a', 'earlier', NULL, '["chat","vision"]', NULL, '2024-02-01T00:00:00.000Z'),
          ('m3', 'ghost-provider', 'x', NULL, NULL, NULL, '2024-02-03T00:00:00.000Z');
    )");

    auto listed = list();
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    const Json& first = (*listed)[0];
    const Json& second = (*listed)[1];
    EXPECT_EQ(first["id"], "a");
    EXPECT_EQ(first["conversation_count"], 2);
    EXPECT_EQ(first["bot_count"], 0);
    // An empty string in the key column counts as no key, just as NULL does.
    EXPECT_EQ(first["has_api_key"], false);
    EXPECT_EQ(first["created_at"], "2024-01-01T00:00:00.000Z");
    // The insert sets no updated_at, so the expected text borrows that value from the answer. The
    // rest is fixed: blank capabilities become null, and metadata arrives as a parsed object
    // instead of a quoted string.
    EXPECT_EQ(to_json_text(first["custom_models"]),
              R"([{"capabilities":["chat","vision"],"created_at":"2024-02-01T00:00:00.000Z",)"
              R"("display_name":null,"id":"m1","metadata":null,"model_id":"earlier",)"
              R"("updated_at":")" +
                  std::string(first["custom_models"][0]["updated_at"]) +
                  R"("},{"capabilities":null,"created_at":"2024-02-02T00:00:00.000Z",)"
                  R"("display_name":"Later","id":"m2","metadata":{"k":1},"model_id":"later",)"
                  R"("updated_at":")" +
                  std::string(first["custom_models"][1]["updated_at"]) + R"("}])");
    EXPECT_EQ(second["id"], "b");
    EXPECT_EQ(second["base_url"], nullptr);
    EXPECT_EQ(second["conversation_count"], 1);
    EXPECT_EQ(second["bot_count"], 1);
    // A provider without custom models has an empty array here, not null.
    EXPECT_EQ(second["custom_models"], Json::array());

    auto one = list("b");
    ASSERT_TRUE(one);
    // Filtering by id must give the same snapshot as the full listing, counts included.
    EXPECT_EQ(*one, std::vector<Json>{second});
}

// One unreadable column turns the whole call into an error; the model is neither skipped nor
// listed with null capabilities.
TEST_F(ProviderListing, ACustomModelThatIsNotJsonFailsTheWholeListing) {
    exec("INSERT INTO providers (id, name, type) VALUES ('a', 'A', 'ollama');"
         "INSERT INTO provider_custom_models (id, provider_id, model_id, capabilities_json) "
         "VALUES ('m', 'a', 'x', '[chat')");
    auto listed = list();
    ASSERT_FALSE(listed);
    EXPECT_THAT(listed.error(), ::testing::StartsWith("Failed to parse capabilities_json JSON: "));
}

TEST_F(ProviderListing, AKeyInTheLegacyColumnMovesToTheKeychain) {
    const std::string key = "sk-legacy-abcdef123456";
    exec("INSERT INTO providers (id, name, type, api_key) VALUES "
         "('legacy', 'Legacy', 'openai', '  " +
         key + "  '), ('blank', 'Blank', 'openai', '   ')");
    // The column of "blank" holds only spaces, which is not a key to move. Its keychain entry must
    // therefore survive the listing and supply the preview.
    store_key("blank", "sk-from-keychain-42");

    auto listed = list();
    ASSERT_TRUE(listed) << listed.error();
    // The rows are looked up by id because the insert gives no created_at, so their order is not
    // part of this test.
    std::map<std::string, Json> by_id;
    for (const auto& snapshot : *listed) {
        by_id[snapshot["id"]] = snapshot;
    }
    EXPECT_EQ(by_id["legacy"]["has_api_key"], true);
    EXPECT_EQ(by_id["legacy"]["api_key_preview"], "sk-l****3456");
    EXPECT_EQ(by_id["blank"]["api_key_preview"], "sk-f****n-42");
    // The moved key's column is emptied, while the column with only spaces stays exactly as it
    // was.
    EXPECT_EQ(query("SELECT id, api_key FROM providers ORDER BY id"),
              (std::vector<Row>{{"blank", "   "}, {"legacy", ""}}));
    // The column held the key with two spaces on each side; the keychain gets the trimmed form.
    EXPECT_EQ(stored_key("legacy"), key);
    // The full key must not appear anywhere in the listing, not just be absent from the preview
    // field.
    EXPECT_EQ(to_json_text(Json(*listed)).find(key), std::string::npos);

    // The interface's own secret operation reads the same entry.
    auto& runtime = harness().app().runtime();
    EXPECT_EQ(runtime.block_on(secrets::secret_load(runtime, "providers", "legacy")),
              Result<std::optional<std::string>>(key));

    // Listing again finds the key in the keychain alone.
    auto again = list("legacy");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0]["api_key_preview"], "sk-l****3456");
}

// Goes through the command registry instead of calling the listing directly, so the command's name
// and its JSON answer are covered as well.
TEST_F(ProviderListing, TheCommandAnswersTheSameArray) {
    ASSERT_TRUE(configure({{"action", "create"}, {"provider_id", "p"}, {"type", "mlx"}}));
    const auto registry = app::commands::build_command_registry();
    auto answer = harness().call(registry, "app_list_providers");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    auto listed = list();
    ASSERT_TRUE(listed);
    EXPECT_EQ(answer.value, Json(*listed));
    EXPECT_EQ(answer.value.size(), 1u);
}

} // namespace
} // namespace tarn::models::providers::snapshots
