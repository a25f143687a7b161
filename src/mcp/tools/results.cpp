#include "mcp/tools/results.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::mcp::tools {

namespace {

Json content_of(std::string_view text) {
    Json item = Json::object();
    item["text"] = std::string(text);
    item["type"] = "text";
    Json result = Json::object();
    result["content"] = Json::array({std::move(item)});
    return result;
}

std::string pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Json ok_text(std::string_view text) {
    return content_of(text);
}

Json err_text(std::string_view text) {
    Json result = content_of(text);
    result["isError"] = true;
    return result;
}

Json ok_json(const Json& value) {
    return ok_text(pretty(sorted_keys(value)));
}

Json ok_record_json(const Json& written_record) {
    return ok_text(pretty(written_record));
}

Json sorted_keys(const Json& value) {
    if (value.is_array()) {
        Json array = Json::array();
        for (const auto& element : value) {
            array.push_back(sorted_keys(element));
        }
        return array;
    }
    if (!value.is_object()) {
        return value;
    }
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (const auto& [key, member] : value.items()) {
        keys.push_back(key);
    }
    std::ranges::sort(keys);
    Json object = Json::object();
    for (const auto& key : keys) {
        object[key] = sorted_keys(value.at(key));
    }
    return object;
}

} // namespace tarn::mcp::tools
