/*
 * Pins the JSON forms of two workspace types: how a tool result is written, and which inputs are
 * read as an access root. Written values are compared as text, so key order counts as well as
 * content. A read returns a value or an error, and the refusal tests do not compare the error's
 * wording.
 */
#include "workspace/tool_types.hpp"

#include <gtest/gtest.h>

namespace tarn::workspace {
namespace {

TEST(ToolResult, LeavesOutAbsentMetadata) {
    const Json written = json::write(ToolResult{true, "done", std::nullopt});
    EXPECT_EQ(to_json_text(written), R"({"success":true,"output":"done"})");
}

TEST(ToolResult, WritesMetadataLast) {
    const Json written =
        json::write(ToolResult{false, "denied", Json{{"changed_files", Json::array({"/w/a"})}}});
    EXPECT_EQ(to_json_text(written),
              R"({"success":false,"output":"denied","metadata":{"changed_files":["/w/a"]}})");
}

TEST(WorkspaceAccessRootPayload, ReadsObjectsAndPairs) {
    // An object and a two-element array are both read. The path keeps its surrounding spaces, and
    // an unknown key such as `extra` is ignored.
    const std::pair<const char*, WorkspaceAccessRootPayload> cases[] = {
        {R"({"path":" /w ","read_write":true,"extra":1})", {" /w ", true}},
        {R"(["/ro", false])", {"/ro", false}},
    };
    for (const auto& [text, expected] : cases) {
        auto root = json::read<WorkspaceAccessRootPayload>(Json::parse(text));
        ASSERT_TRUE(root.has_value()) << text << ": " << root.error();
        EXPECT_EQ(root->path, expected.path);
        EXPECT_EQ(root->read_write, expected.read_write);
    }
}

TEST(WorkspaceAccessRootPayload, RefusesIncompleteOrMistypedInput) {
    // Both fields are required with their exact names and types: `readWrite` does not stand in for
    // `read_write`, and an array must hold exactly two items.
    for (const char* text :
         {R"({"path":"/w"})", R"({"read_write":true})", R"({"path":"/w","read_write":"yes"})",
          R"({"path":1,"read_write":true})", R"({"readWrite":true,"path":"/w"})", R"(["/w"])",
          R"(["/w", true, 1])", R"("/w")", "null"}) {
        EXPECT_FALSE(json::read<WorkspaceAccessRootPayload>(Json::parse(text)).has_value()) << text;
    }
}

TEST(WorkspaceAccessRootPayload, ReadsAnOptionalList) {
    using List = std::optional<std::vector<WorkspaceAccessRootPayload>>;
    // Null reads successfully as an empty optional, hence the two checks.
    auto absent = json::read<List>(Json(nullptr));
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    auto list = json::read<List>(Json::parse(R"([{"path":"/a","read_write":true},["/b",false]])"));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ((*list)->size(), 2u);
    EXPECT_EQ((**list)[1].path, "/b");
    // A single object is not wrapped into a list of one.
    EXPECT_FALSE(json::read<List>(Json::parse(R"({"path":"/a","read_write":true})")).has_value());
}

}  // namespace
}  // namespace tarn::workspace
