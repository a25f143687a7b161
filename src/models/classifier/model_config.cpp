/*
 * Reads a model's config.json and works out which output class means entailment. The file is
 * parsed with a size bound into a record of optional fields, so absent label maps are simply
 * skipped by the search. Class indexes may arrive as numbers or as text, and both forms end up as
 * unsigned 64-bit values.
 */
#include "models/classifier/model_config.hpp"

#include <charconv>

#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::models::classifier {

namespace {

bool names_entailment(std::string_view label) {
    return platform::text::ascii_lower(label).find("entail") != std::string::npos;
}

// The unsigned case comes first so that values above the signed 64-bit range are kept. A number
// such as -1 or 2.0 gives no index, while the text "2" gives 2.
std::optional<std::uint64_t> index_value(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    if (value.is_string()) {
        return parse_class_index(value.get<std::string>());
    }
    return std::nullopt;
}

} // namespace

Result<OnnxTextClassificationConfig>
read_onnx_text_classification_config(const std::filesystem::path& file) {
    auto bytes = platform::fs::read_file(file, json::kMaxTextBytes + 1);
    if (!bytes) {
        return fail("Failed to read local model config: " + bytes.error());
    }
    auto json = json::parse_bounded(*bytes);
    if (!json) {
        return fail("Failed to parse local model config: " + json.error().message);
    }
    auto config = json::read<OnnxTextClassificationConfig>(*json);
    if (!config) {
        return fail("Failed to parse local model config: " + config.error());
    }
    return std::move(*config);
}

std::optional<std::uint64_t> parse_class_index(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // The digits are checked here because from_chars would stop quietly at a trailing letter. "+3"
    // arrives as "3" and passes; "++3" still holds a sign and is refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // With digits alone left, the failure to expect is overflow: 18446744073709551616 is one past
    // the largest 64-bit value.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return index;
}

std::optional<std::uint64_t> find_entailment_index(const OnnxTextClassificationConfig& config) {
    if (config.id2label) {
        // The map is ordered by key text, not by number, so "10" is looked at before "2" when
        // several labels match.
        for (const auto& [key, label] : *config.id2label) {
            if (names_entailment(label)) {
                // A matching label with an unusable key does not end the search; later labels, and
                // then label2id, still get their turn.
                if (auto index = parse_class_index(key)) {
                    return index;
                }
            }
        }
    }
    if (config.label2id) {
        for (const auto& [label, value] : *config.label2id) {
            if (names_entailment(label)) {
                if (auto index = index_value(value)) {
                    return index;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace tarn::models::classifier
