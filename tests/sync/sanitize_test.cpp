/*
 * Feeds rows of several tables through sanitize_sync_row and compares the serialized result with
 * exact text, so key order and spacing count as much as content. The cases show that what is
 * removed depends on the table name: a workspace_path is dropped from bots but kept for
 * conversations.
 */
#include "sync/sanitize.hpp"

#include <gtest/gtest.h>

namespace tarn::sync {
namespace {
SyncRow row_of(const char* json) {
    return *json::read<SyncRow>(Json::parse(json));
}

TEST(SanitizeSyncRow, RemovesLocalDataPerTable) {
    struct Case {
        const char* table;
        const char* row;
        const char* expected;
    };
    // Metadata and config_json are strings that hold JSON themselves. Message metadata is
    // rewritten, with sorted keys, only when dataProtection is an object; otherwise its text stays
    // as it was, odd spacing included. A config_json is rewritten even when nothing is removed.
    const Case cases[] = {
        {"messages",
         R"({"id":"m","metadata":"{\"dataProtection\":{\"displayParts\":[{\"originalValue\":\"x\",\"kind\":\"email\"},\"plain\"]},\"b\":1}"})",
         R"({"id":"m","metadata":"{\"b\":1,\"dataProtection\":{\"displayParts\":[{\"kind\":\"email\"},\"plain\"],\"originalsPersisted\":false}}"})"},
        {"messages", R"({"metadata":"{ \"z\" : 1, \"a\":2 }"})",
         R"({"metadata":"{ \"z\" : 1, \"a\":2 }"})"},
        {"messages", R"({"metadata":"not json {"})", R"({"metadata":"not json {"})"},
        {"messages", R"({"metadata":"{\"dataProtection\":true}"})",
         R"({"metadata":"{\"dataProtection\":true}"})"},
        {"messages", R"({"metadata":{"dataProtection":{}}})",
         R"({"metadata":{"dataProtection":{}}})"},
        {"managed_services",
         R"({"id":"s","config_json":"{\"z\":1,\"host\":\"h\",\"a\":2}","base_url":"u","version":"1","kind":"k"})",
         R"({"config_json":"{\"a\":2,\"z\":1}","id":"s","kind":"k"})"},
        {"managed_services", R"({"config_json":"{ \"z\" : 1 }"})",
         R"({"config_json":"{\"z\":1}"})"},
        {"bots",
         R"({"id":"b","name":"n","workspace_path":"/w","directory_access_json":"[]","updated_at":"t"})",
         R"({"id":"b","name":"n"})"},
        {"conversations", R"({"id":"c","workspace_path":"/w"})",
         R"({"id":"c","workspace_path":"/w"})"},
    };
    for (const auto& c : cases) {
        const auto input = row_of(c.row);
        EXPECT_EQ(json::write(sanitize_sync_row(c.table, input)).dump(), c.expected) << c.row;
        // The row is parsed afresh for this comparison, so a change made to the input in place
        // would show.
        EXPECT_EQ(json::write(input), json::write(row_of(c.row))) << "input changed";
    }
}

} // namespace
} // namespace tarn::sync
