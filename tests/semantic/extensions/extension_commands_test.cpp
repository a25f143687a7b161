/*
 * Drives the extension_semantic_search_* commands through the fixture's call and compares the JSON
 * they answer. One test takes a single extension through storing, skipping, searching, deleting,
 * clearing and full removal; its steps build on each other, as each count follows from what
 * earlier calls left behind. The other sends requests that must be refused, then one that sits
 * exactly on the limits. Both also look at the extensions directory under index_root() to see what
 * the commands left on disk.
 */
#include <gtest/gtest.h>

#include "semantic/semantic_fixture.hpp"

namespace tarn::semantic {
namespace {

using ExtensionCommandTest = SemanticCommandTest;

// Members of extra are written after id and text, so an extra that carries one of these keys
// replaces the argument.
Json item(const std::string& id, const std::string& text, Json extra = Json::object()) {
    Json value{{"id", id}, {"text", text}};
    for (auto& [key, member] : extra.items()) {
        value[key] = member;
    }
    return value;
}

// The extension id is sent with surrounding spaces, while the searches and removals below use
// "my-ext.beta". They reach the same items only because the command trims the id.
Json upsert(const std::string& collection, Json items) {
    return {
        {"extensionId", " my-ext.beta "}, {"collection", collection}, {"items", std::move(items)}};
}

TEST_F(ExtensionCommandTest, ItemsAreStoredTrimmedSearchedPerCollectionAndRemoved) {
    auto stored =
        call("extension_semantic_search_upsert",
             upsert("notes",
                    {item("  a  ", "  hello world  ", {{"title", "  "}, {"metadata", {{"k", 1}}}}),
                     item("b", "coffee and tea", {{"title", " Drinks "}})}));
    ASSERT_TRUE(stored.ok) << stored.value.dump();
    EXPECT_EQ(stored.value,
              (Json{{"inserted", 2}, {"updated", 0}, {"skipped", 0}, {"deleted", 0}}));
    ASSERT_TRUE(
        call("extension_semantic_search_upsert", upsert("other", {item("a", "hello world")})).ok);

    // The same id and text with a new title count as skipped: a title alone does not make an item
    // changed. The match also needs the first call to have stored "  a  " and "  hello world  "
    // trimmed.
    auto again = call("extension_semantic_search_upsert",
                      upsert("notes", {item("a", "hello world", {{"title", "Changed"}})}));
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.value["skipped"], 1);

    auto hits = call("extension_semantic_search_search",
                     {{"extensionId", "my-ext.beta"}, {"collection", "notes"}, {"query", "hello"}});
    ASSERT_TRUE(hits.ok) << hits.value.dump();
    // Both notes come back although just one contains "hello", so the search ranks items instead
    // of filtering them by word. A third hit would be the item of the same id in "other".
    ASSERT_EQ(hits.value.size(), 2U);
    for (const Json& hit : hits.value) {
        EXPECT_EQ(hit["collection"], "notes");
        // The keys are compared in the order items() yields them, so the order of the answer's
        // members is checked too. Sorted keys would start with "collection" and fail.
        EXPECT_EQ(std::vector<std::string>(
                      {"id", "collection", "title", "score", "distance", "metadata"}),
                  [&] {
                      std::vector<std::string> keys;
                      for (auto& [key, value] : hit.items()) {
                          keys.push_back(key);
                      }
                      return keys;
                  }());
        if (hit["id"] == "a") {
            // The blank title was stored as null, and the skipped upsert did not replace it with
            // "Changed".
            EXPECT_TRUE(hit["title"].is_null());
            EXPECT_EQ(hit["metadata"], (Json{{"k", 1}}));
        } else {
            EXPECT_EQ(hit["title"], "Drinks");
        }
    }

    // Two ids are sent and one is counted: " a " is trimmed and matches, "never" matches nothing
    // and is no error.
    auto removed =
        call("extension_semantic_search_delete",
             {{"extensionId", "my-ext.beta"}, {"collection", "notes"}, {"ids", {" a ", "never"}}});
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(removed.value, (Json{{"deleted", 1}}));
    auto cleared = call("extension_semantic_search_clear",
                        {{"extensionId", "my-ext.beta"}, {"collection", "notes"}});
    ASSERT_TRUE(cleared.ok);
    EXPECT_EQ(cleared.value, (Json{{"deleted", 1}}));
    // This collection holds its own item "a", which the delete and clear on "notes" must leave
    // alone.
    auto other =
        call("extension_semantic_search_search",
             {{"extensionId", "my-ext.beta"}, {"collection", "other"}, {"query", "hello"}});
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.value.size(), 1U);

    auto dropped =
        call("extension_semantic_search_delete_extension", {{"extensionId", "my-ext.beta"}});
    ASSERT_TRUE(dropped.ok);
    EXPECT_TRUE(dropped.value.is_null());
    // The directory itself has to remain, since is_empty throws for a path that does not exist.
    EXPECT_TRUE(std::filesystem::is_empty(index_root() / "extensions"));
    // Searching a removed extension succeeds with no hits; it is not an error.
    auto after =
        call("extension_semantic_search_search",
             {{"extensionId", "my-ext.beta"}, {"collection", "other"}, {"query", "hello"}});
    ASSERT_TRUE(after.ok);
    EXPECT_TRUE(after.value.empty());
}

TEST_F(ExtensionCommandTest, InvalidRequestsAreRefusedWithTheirTextAndStoreNothing) {
    // 257 items are one more than the 256 accepted at the end of this test.
    Json many = Json::array();
    for (int i = 0; i < 257; ++i) {
        many.push_back(item("i" + std::to_string(i), "text"));
    }
    struct Case {
        const char* command;
        Json arguments;
        const char* error;
    };
    // Each row expects the full error text. In the "bad" row a valid item comes first, so storing
    // items before the whole batch is checked would leave "ok" behind. The metadata of 16383
    // letters is 16385 bytes as JSON, because the two quotes count, one above the limit.
    const std::vector<Case> cases{
        {"extension_semantic_search_upsert",
         {{"extensionId", "a"}, {"collection", "c"}, {"items", Json::array()}},
         "invalid_request: Extension id is not valid for semantic search."},
        {"extension_semantic_search_upsert",
         {{"extensionId", "a..b"}, {"collection", "c"}, {"items", Json::array()}},
         "invalid_request: Extension id is not valid for semantic search."},
        {"extension_semantic_search_upsert", upsert("has space", Json::array()),
         "invalid_request: Collection id may use letters, numbers, dots, dashes, and underscores."},
        {"extension_semantic_search_upsert", upsert(std::string(129, 'c'), Json::array()),
         "invalid_request: Collection id is not valid for Semantic Search."},
        {"extension_semantic_search_upsert", upsert("c", many),
         "invalid_request: Too many Semantic Search items were sent at once."},
        {"extension_semantic_search_upsert", upsert("c", {item("ok", "fine"), item("bad", "   ")}),
         "invalid_request: Semantic Search items need text."},
        {"extension_semantic_search_upsert", upsert("c", {item("long", std::string(16001, 'x'))}),
         "invalid_request: Semantic Search item text is too long."},
        {"extension_semantic_search_upsert",
         upsert("c", {item("big", "text", {{"metadata", std::string(16383, 'm')}})}),
         "invalid_request: Semantic Search metadata is too large."},
        {"extension_semantic_search_search",
         {{"extensionId", "ext"}, {"collection", "c"}, {"query", "  "}},
         "invalid_request: Semantic search requires a query."},
        {"extension_semantic_search_delete",
         {{"extensionId", "ext"}, {"collection", "c"}, {"ids", {"ok", " "}}},
         "invalid_request: Item id is not valid for Semantic Search."},
    };
    for (const Case& refused : cases) {
        auto answer = call(refused.command, refused.arguments);
        ASSERT_FALSE(answer.ok) << refused.error;
        EXPECT_EQ(answer.value, refused.error);
    }
    // This has to stand before the accepted upsert below, which does store items.
    EXPECT_FALSE(std::filesystem::exists(index_root() / "extensions"));

    // 256 items and metadata of exactly 16384 bytes are taken.
    Json limit = Json::array();
    for (int i = 0; i < 256; ++i) {
        limit.push_back(item("i" + std::to_string(i), "text " + std::to_string(i)));
    }
    // 16382 letters and the two quotes of the JSON string make exactly 16384 bytes.
    limit[0]["metadata"] = std::string(16382, 'm');
    auto taken = call("extension_semantic_search_upsert", upsert("c", limit));
    ASSERT_TRUE(taken.ok) << taken.value.dump();
    EXPECT_EQ(taken.value["inserted"], 256);
}

} // namespace
} // namespace tarn::semantic
