/*
 * Turns the JSON that servers send for tools and call results into typed records, and writes such
 * records back out as JSON. Reading goes field by field through lookup, which hides whether a
 * record came as an object or as a positional array; a wrong type or a missing required field
 * fails the whole record. Listings get a second stage, in which tools that read well but are not
 * fit to offer are dropped and counted.
 */
#include "mcp/client/tool_records.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/json/record.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::mcp::client {

namespace {

// One field of a server record, under either of its two spellings.
struct Spellings {
    const char* wire;
    // Null when the field has a single spelling; lookup then leaves out the second search and the
    // duplicate check cannot trigger.
    const char* snake;
};

// The field's value (null counts as present here), none when absent. Both spellings at once
// make the record unreadable.
Result<const WireJson*> lookup(const WireJson& record, std::size_t position, Spellings key) {
    if (record.is_array()) {
        // A shorter array simply lacks its last fields: in ["run"], position 0 is the name and
        // position 1 is absent.
        return position < record.size() ? &record[position] : nullptr;
    }
    auto wire = record.find(key.wire);
    auto snake = key.snake == nullptr ? record.end() : record.find(key.snake);
    if (wire != record.end() && snake != record.end()) {
        return fail(fmt::format("duplicate field `{}`", key.snake));
    }
    if (wire != record.end()) {
        return &*wire;
    }
    return snake != record.end() ? &*snake : nullptr;
}

std::string cut_description(std::string_view text) {
    if (text.size() <= kMaxToolDescriptionBytes) {
        return std::string(text);
    }
    // What the cut ends with.
    constexpr std::string_view kEllipsis = "…";
    // The ellipsis takes 3 bytes in UTF-8, which leaves 8192 - 3 = 8189 bytes for the text;
    // cutting at a character boundary keeps the result valid UTF-8.
    return platform::text::cut_at_char_boundary(text, kMaxToolDescriptionBytes - kEllipsis.size());
}

// The name reaches approval cards and every model request; the schema every model request.
bool fit_to_offer(const McpToolDef& tool) {
    // Sizes are in bytes, and the schema is measured as written JSON text: 65536 bytes still pass,
    // 65537 do not.
    return !tool.name.empty() && tool.name.size() <= kMaxToolNameBytes &&
           !platform::text::has_hidden_character(tool.name) &&
           to_json_text(tool.input_schema).size() <= kMaxToolSchemaBytes;
}

Status check_shape(const WireJson& record, std::size_t fields, const char* name) {
    // Fewer elements than fields pass here; the reader itself reports a required one that is
    // missing.
    if (record.is_array() && record.size() > fields) {
        return fail(
            fmt::format("invalid length {}, expected at most {} elements", record.size(), fields));
    }
    if (!record.is_array() && !record.is_object()) {
        return fail(json::mismatch(Json(record), name));
    }
    return {};
}

} // namespace

Result<McpToolDef> read_tool_def(const WireJson& value) {
    TARN_CHECK(check_shape(value, 3, "struct McpToolDef"));
    McpToolDef tool;
    TARN_TRY(name, lookup(value, 0, {"name", nullptr}));
    if (name == nullptr) {
        return fail("missing field `name`");
    }
    if (!name->is_string()) {
        return fail(json::mismatch(Json(*name), "a string"));
    }
    tool.name = name->get<std::string>();
    TARN_TRY(description, lookup(value, 1, {"description", nullptr}));
    // The field is optional, but a null counts as present and is refused for not being a string.
    if (description != nullptr) {
        if (!description->is_string()) {
            return fail(json::mismatch(Json(*description), "a string"));
        }
        tool.description = cut_description(description->get_ref<const std::string&>());
    }
    TARN_TRY(schema, lookup(value, 2, {"inputSchema", "input_schema"}));
    if (schema != nullptr) {
        tool.input_schema = *schema;
    }
    return tool;
}

Result<McpToolListing> read_tool_list(const WireJson& value) {
    if (!value.is_array()) {
        return fail(json::mismatch(Json(value), "a sequence"));
    }
    McpToolListing listing;
    listing.tools.reserve(value.size());
    for (const auto& entry : value) {
        // An unreadable entry ends the whole listing here, while an unfit one below only raises
        // the count: two good tools and one with a 200-byte name give 2 tools and left_out 1.
        TARN_TRY(tool, read_tool_def(entry));
        if (fit_to_offer(tool)) {
            listing.tools.push_back(std::move(tool));
        } else {
            ++listing.left_out;
        }
    }
    return listing;
}

Result<McpToolResult> read_tool_result(const WireJson& value) {
    TARN_CHECK(check_shape(value, 3, "struct McpToolResult"));
    McpToolResult result;
    TARN_TRY(content, lookup(value, 0, {"content", nullptr}));
    if (content == nullptr) {
        return fail("missing field `content`");
    }
    if (!content->is_array()) {
        return fail(json::mismatch(Json(*content), "a sequence"));
    }
    result.content.assign(content->begin(), content->end());
    TARN_TRY(is_error, lookup(value, 1, {"isError", "is_error"}));
    if (is_error != nullptr) {
        if (!is_error->is_boolean()) {
            return fail(json::mismatch(Json(*is_error), "a boolean"));
        }
        result.is_error = is_error->get<bool>();
    }
    TARN_TRY(structured, lookup(value, 2, {"structuredContent", "structured_content"}));
    // Here null means the same as absent, unlike for is_error above, where it is a type mismatch.
    if (structured != nullptr && !structured->is_null()) {
        result.structured_content = *structured;
    }
    return result;
}

Json write_tool_def(const McpToolDef& tool) {
    return Json{{"name", tool.name},
                {"description", tool.description},
                {"input_schema", Json(tool.input_schema)}};
}

Json write_tool_result(const McpToolResult& result) {
    Json content = Json::array();
    for (const auto& item : result.content) {
        content.push_back(Json(item));
    }
    return Json{{"content", std::move(content)},
                {"is_error", result.is_error},
                {"structured_content",
                 result.structured_content ? Json(*result.structured_content) : Json(nullptr)}};
}

McpToolResult no_result_substitute() {
    return McpToolResult{{WireJson{{"text", "(no result)"}, {"type", "text"}}}, false, {}};
}

} // namespace tarn::mcp::client
