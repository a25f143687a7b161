/*
 * Turns the model's config.json into an ordered label list and its calibration file into six
 * transition biases. load_labels passes a read, parse or shape error up to its caller, while
 * load_viterbi_biases answers the same troubles with default biases. Labels go through
 * read_id2label, a sort by class number and parse_label; biases go through a parse watched by a
 * callback, then read_biases.
 */
#include "policies/data_protection/labels.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "models/classifier/model_config.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/record.hpp"
#include "platform/json/strict_parse.hpp"

namespace tarn::policies::data_protection {

namespace {

Result<std::vector<std::pair<std::uint64_t, std::string>>> read_id2label(const Json& config) {
    if (!config.is_object()) {
        return fail(json::mismatch(config, "struct ModelConfig"));
    }
    const auto id2label = config.find("id2label");
    if (id2label == config.end()) {
        return fail("missing field `id2label`");
    }
    if (!id2label->is_object()) {
        return fail(json::mismatch(*id2label, "a map"));
    }
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    for (const auto& [key, name] : id2label->items()) {
        // The type check comes before the key check, so a non-string name fails the whole file
        // even under a key that would have been dropped.
        if (!name.is_string()) {
            return fail(json::mismatch(name, "a string"));
        }
        // A key that is no class index is dropped without an error and takes up no position in the
        // label list.
        if (const auto id = models::classifier::parse_class_index(key)) {
            entries.emplace_back(*id, name.get<std::string>());
        }
    }
    return entries;
}

// An absent key and a non-number both give nullopt, so read_biases can test all six values at
// once. Integers count as numbers: 2 becomes 2.0F.
std::optional<float> number(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<float>();
}

std::optional<ViterbiBiases> read_biases(const Json& calibration) {
    if (!calibration.is_object()) {
        return std::nullopt;
    }
    const auto points = calibration.find("operating_points");
    if (points == calibration.end() || !points->is_object()) {
        return std::nullopt;
    }
    const auto point = points->find("default");
    if (point == points->end() || !point->is_object()) {
        return std::nullopt;
    }
    const auto biases = point->find("biases");
    if (biases == point->end() || !biases->is_object()) {
        return std::nullopt;
    }
    const auto stay = number(*biases, "transition_bias_background_stay");
    const auto to_start = number(*biases, "transition_bias_background_to_start");
    const auto to_background = number(*biases, "transition_bias_end_to_background");
    const auto end_to_start = number(*biases, "transition_bias_end_to_start");
    const auto to_continue = number(*biases, "transition_bias_inside_to_continue");
    const auto to_end = number(*biases, "transition_bias_inside_to_end");
    // All or nothing: five good biases and one missing give nullopt, so calibrated values are
    // never mixed with defaults.
    if (!stay || !to_start || !to_background || !end_to_start || !to_continue || !to_end) {
        return std::nullopt;
    }
    // The values are matched by position, and all are floats, so a swapped pair would still
    // compile. Keep this order equal to the field order of ViterbiBiases.
    return ViterbiBiases{*stay, *to_start, *to_background, *end_to_start, *to_continue, *to_end};
}

struct RepeatedKey {};

// A listed key given twice in one object makes the file unusable; a repeated operating-point
// name (the keys one level below the root's object) is not listed, and the later one counts.
Json::parser_callback_t refuse_repeated_listed_keys() {
    static const std::set<std::string, std::less<>> listed{"operating_points",
                                                           "biases",
                                                           "transition_bias_background_stay",
                                                           "transition_bias_background_to_start",
                                                           "transition_bias_end_to_background",
                                                           "transition_bias_end_to_start",
                                                           "transition_bias_inside_to_continue",
                                                           "transition_bias_inside_to_end"};
    // One set of seen keys per open object, innermost last. The pointer is shared because the
    // callback is stored in a copyable function object, and its copies must work on the same
    // stack.
    auto seen = std::make_shared<std::vector<std::set<std::string>>>();
    return [seen](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            seen->emplace_back();
            break;
        case Json::parse_event_t::object_end:
            seen->pop_back();
            break;
        case Json::parse_event_t::key: {
            const std::string key = parsed.get<std::string>();
            // Keys of the root object arrive at depth 1, so "operating_points" is checked at 1,
            // point names are exempt at 2, and "biases" is checked at 3. The insert comes last in
            // the condition, so unlisted keys are not stored.
            if (depth != 2 && listed.contains(key) && !seen->back().insert(key).second) {
                throw RepeatedKey{};
            }
            break;
        }
        default:
            break;
        }
        // True keeps the parsed value; the callback watches and filters nothing out.
        return true;
    };
}

} // namespace

// Splits at the first hyphen: "B-given-name" gives tag B and entity "given-name", and "X-name"
// gives tag O but still entity "name".
PrivacyLabel parse_label(std::string_view text) {
    if (text == "O") {
        return {};
    }
    const std::size_t hyphen = text.find('-');
    // Without a hyphen the prefix is the whole text, so a bare "B" gets tag B and no entity.
    const std::string_view prefix = text.substr(0, hyphen);
    PrivacyLabel label;
    if (prefix.size() == 1) {
        switch (prefix.front()) {
        case 'B':
            label.tag = BioesTag::B;
            break;
        case 'I':
            label.tag = BioesTag::I;
            break;
        case 'E':
            label.tag = BioesTag::E;
            break;
        case 'S':
            label.tag = BioesTag::S;
            break;
        default:
            break;
        }
    }
    if (hyphen != std::string_view::npos) {
        label.entity = std::string(text.substr(hyphen + 1));
    }
    return label;
}

Result<std::vector<PrivacyLabel>> load_labels(const std::filesystem::path& config) {
    auto text = platform::fs::read_file(config, json::kMaxTextBytes + 1);
    if (!text) {
        return fail(fmt::format("Failed to read Data Protection config: {}", text.error()));
    }
    auto parsed = json::parse_strict(*text);
    if (!parsed) {
        return fail(fmt::format("Data Protection config is invalid: {}", parsed.error()));
    }
    auto entries = read_id2label(*parsed);
    if (!entries) {
        return fail(fmt::format("Data Protection config is invalid: {}", entries.error()));
    }
    // As text "10" sorts before "2", so key order cannot stand for class order. The stable sort
    // keeps entries with equal numbers in the order they were read.
    std::ranges::stable_sort(*entries, {}, &std::pair<std::uint64_t, std::string>::first);
    std::vector<PrivacyLabel> labels;
    labels.reserve(entries->size());
    for (const auto& entry : *entries) {
        labels.push_back(parse_label(entry.second));
    }
    return labels;
}

ViterbiBiases load_viterbi_biases(const std::filesystem::path& calibration) {
    const auto text = platform::fs::read_file(calibration, json::kMaxTextBytes + 1);
    if (!text) {
        return {};
    }
    try {
        // Each load makes a new callback, because its stack of seen keys has to start empty.
        const auto parsed = json::parse_bounded(*text, {}, refuse_repeated_listed_keys());
        return parsed ? read_biases(*parsed).value_or(ViterbiBiases{}) : ViterbiBiases{};
    } catch (const RepeatedKey&) {
        return {};
    }
}

} // namespace tarn::policies::data_protection
