/*
 * Builds the JSON envelope of tool results and fixes the key order of the JSON text inside it. The
 * success and error forms share one envelope builder, and values pass through the recursive sort
 * first unless their own key order is to be kept.
 */
#include "mcp/tools/results.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tarn::mcp::tools {

namespace {

Json content_of(std::string text) {
    Json item = Json::object();
    item["text"] = std::move(text);
    item["type"] = "text";
    Json result = Json::object();
    result["content"] = Json::array({std::move(item)});
    return result;
}

std::string pretty(const Json& value) {
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw instead.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Objects whose keys are in order already, as most rows are, keep their members where they are.
void sort_keys_in_place(Json& value) {
    if (value.is_array()) {
        for (auto& element : value) {
            sort_keys_in_place(element);
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    auto& members = value.get_ref<Json::object_t&>();
    // Children go first, because the early return below would otherwise skip them: {"a": {"d": 1,
    // "c": 2}} is in order outside but not inside.
    for (auto& member : members) {
        sort_keys_in_place(member.second);
    }
    // The explicit reference return type keeps the comparisons from copying keys.
    const auto key_of = [](const auto& member) -> const std::string& { return member.first; };
    if (std::ranges::is_sorted(members, {}, key_of)) {
        return;
    }
    std::vector<std::pair<std::string, Json>> moved;
    moved.reserve(members.size());
    for (auto& member : members) {
        moved.emplace_back(member.first, std::move(member.second));
    }
    std::ranges::sort(moved, {}, key_of);
    // Refilled in sorted order, since the object lists its members as they were inserted.
    Json sorted = Json::object();
    for (auto& [key, member] : moved) {
        sorted.emplace(std::move(key), std::move(member));
    }
    value = std::move(sorted);
}

} // namespace

Json ok_text(std::string text) {
    return content_of(std::move(text));
}

Json err_text(std::string_view text) {
    Json result = content_of(std::string(text));
    result["isError"] = true;
    return result;
}

Json ok_json(Json value) {
    sort_keys_in_place(value);
    return content_of(pretty(value));
}

Json ok_record_json(const Json& written_record) {
    return content_of(pretty(written_record));
}

Json sorted_keys(const Json& value) {
    Json sorted = value;
    sort_keys_in_place(sorted);
    return sorted;
}

} // namespace tarn::mcp::tools
