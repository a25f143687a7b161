#include "skills/extension_trust/canonical_json.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tarn::skills::extension_trust {

namespace {

void write_string(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void write_value(const Json& value, std::string& out) {
    if (value.is_string()) {
        write_string(value.get_ref<const std::string&>(), out);
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            write_value(value[i], out);
        }
        out += ']';
    } else if (value.is_object()) {
        std::vector<std::pair<std::string_view, const Json*>> members;
        members.reserve(value.size());
        for (const auto& [key, member] : value.items()) {
            members.emplace_back(key, &member);
        }
        // string_view compares as unsigned bytes, which is UTF-8 code point order.
        std::ranges::sort(members, {}, &std::pair<std::string_view, const Json*>::first);
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            write_string(members[i].first, out);
            out += ':';
            write_value(*members[i].second, out);
        }
        out += '}';
    } else {
        // null, booleans, integers as their digits, other numbers in the shortest form that
        // reads back to the same double.
        out += value.dump();
    }
}

} // namespace

std::string stable_json_string(const Json& value) {
    std::string out;
    write_value(value, out);
    return out;
}

std::string canonical_json_bytes_without_signature(const Json& value) {
    if (!value.is_object() || !value.contains("signature")) {
        return stable_json_string(value);
    }
    Json unsigned_value = value;
    unsigned_value.erase("signature");
    return stable_json_string(unsigned_value);
}

} // namespace tarn::skills::extension_trust
