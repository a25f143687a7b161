#include "policies/data_protection/result_text.hpp"

#include <charconv>
#include <cmath>

#include "platform/json/string_text.hpp"
#include "platform/text/number_text.hpp"

namespace tarn::policies::data_protection {

namespace {

using platform::json::append_json_string;

// Room for a span's keys, two offsets and a score beside its label.
constexpr std::size_t kSpanRoom = 96;

void append_number(std::string& out, std::size_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A score as the span's record writes it: null when not finite, else the shortest text of the
// double it widens to, always read as a float.
void append_score(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char digits[platform::text::kShortestDoubleRoom];
    out.append(digits, platform::text::write_shortest_double(
                           value, digits, platform::text::DigitsOnly::MarkAsFloat));
}

} // namespace

std::string redaction_result_json_text(const DataProtectionRedactionResult& result) {
    std::string out;
    out.reserve(64 + result.redacted_text.size() + result.spans.size() * kSpanRoom);
    out += "{\"redacted_text\":";
    append_json_string(out, result.redacted_text);
    out += result.changed ? ",\"changed\":true,\"spans\":[" : ",\"changed\":false,\"spans\":[";
    for (std::size_t i = 0; i < result.spans.size(); ++i) {
        const DataProtectionSpan& span = result.spans[i];
        out += i == 0 ? "{\"label\":" : ",{\"label\":";
        append_json_string(out, span.label);
        out += ",\"start\":";
        append_number(out, span.start);
        out += ",\"end\":";
        append_number(out, span.end);
        out += ",\"score\":";
        append_score(out, span.score);
        out += '}';
    }
    out += "],\"model\":{\"id\":";
    append_json_string(out, result.model.id);
    out += ",\"variant\":";
    append_json_string(out, result.model.variant);
    out += "}}";
    return out;
}

} // namespace tarn::policies::data_protection
