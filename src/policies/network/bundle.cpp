#include "policies/network/bundle.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::policies::network {

namespace {

// The document is read into a tree with sorted objects: an insertion-ordered object looks keys up
// one by one, which is quadratic for the tens of thousands of suffix groups of one preset.
using Document = nlohmann::json;

// Which object of the document is open, so that a repeated key is refused only where a record
// defines it.
enum class Frame { Bundle, Metadata, Presets, Preset, SuffixGroups, Other };

struct OpenFrame {
    Frame frame;
    std::string last_key;
    std::set<std::string, std::less<>> keys;
};

constexpr std::array<std::string_view, 3> kBundleKeys{"schema_version", "metadata", "presets"};
constexpr std::array<std::string_view, 3> kMetadataKeys{"revision", "updated_at", "source"};
constexpr std::array<std::string_view, 4> kPresetKeys{"extends", "suffix_groups", "wildcard_bases",
                                                      "exact_hosts"};

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool defines(Frame frame, std::string_view key) {
    switch (frame) {
    case Frame::Bundle:
        return holds(kBundleKeys, key);
    case Frame::Metadata:
        return holds(kMetadataKeys, key);
    case Frame::Preset:
        return holds(kPresetKeys, key);
    default:
        return false;
    }
}

Frame child_frame(const OpenFrame& parent) {
    switch (parent.frame) {
    case Frame::Bundle:
        if (parent.last_key == "metadata") {
            return Frame::Metadata;
        }
        return parent.last_key == "presets" ? Frame::Presets : Frame::Other;
    case Frame::Presets:
        return Frame::Preset;
    case Frame::Preset:
        return parent.last_key == "suffix_groups" ? Frame::SuffixGroups : Frame::Other;
    default:
        return Frame::Other;
    }
}

struct DuplicateKey {
    std::string key;
};

Result<Document> parse_document(std::string_view text) {
    std::vector<OpenFrame> open;
    auto track = [&](int, Document::parse_event_t event, Document& parsed) {
        switch (event) {
        case Document::parse_event_t::object_start:
        case Document::parse_event_t::array_start: {
            Frame frame = Frame::Other;
            if (open.empty()) {
                frame = Frame::Bundle;
            } else if (event == Document::parse_event_t::object_start) {
                frame = child_frame(open.back());
            }
            open.push_back({frame, {}, {}});
            break;
        }
        case Document::parse_event_t::object_end:
        case Document::parse_event_t::array_end:
            open.pop_back();
            break;
        case Document::parse_event_t::key: {
            auto& current = open.back();
            current.last_key = parsed.get<std::string>();
            if (defines(current.frame, current.last_key) &&
                !current.keys.insert(current.last_key).second) {
                throw DuplicateKey{current.last_key};
            }
            break;
        }
        default:
            break;
        }
        return true;
    };
    try {
        TARN_TRY(document, json::parse_bounded<Document>(text, {}, track));
        return document;
    } catch (const DuplicateKey& duplicate) {
        return fail(fmt::format("duplicate field `{}`", duplicate.key));
    }
}

// Small members go through the shared record readers.
template <class T> Status read_member(const Document& value, T& target) {
    return json::read_into(Json(value), target);
}

Result<SuffixGroups> read_suffix_groups(const Document& value) {
    if (!value.is_object()) {
        return fail(json::mismatch(Json(value), "a map"));
    }
    SuffixGroups groups;
    for (const auto& [base, labels] : value.items()) {
        TARN_CHECK(read_member(labels, groups[base]));
    }
    return groups;
}

Result<NetworkGuardPreset> read_preset(const Document& value) {
    if (!value.is_object()) {
        return fail(json::mismatch(Json(value), "struct NetworkGuardPreset"));
    }
    NetworkGuardPreset preset;
    if (auto found = value.find("extends"); found != value.end()) {
        TARN_CHECK(read_member(*found, preset.extends));
    }
    if (auto found = value.find("suffix_groups"); found != value.end()) {
        TARN_TRY(groups, read_suffix_groups(*found));
        preset.suffix_groups = std::move(groups);
    }
    if (auto found = value.find("wildcard_bases"); found != value.end()) {
        TARN_CHECK(read_member(*found, preset.wildcard_bases));
    }
    if (auto found = value.find("exact_hosts"); found != value.end()) {
        TARN_CHECK(read_member(*found, preset.exact_hosts));
    }
    return preset;
}

Result<const Document*> required_member(const Document& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        return fail(fmt::format("missing field `{}`", key));
    }
    return &*found;
}

std::string json_string(std::string_view text) {
    return to_json_text(Document(text));
}

std::string write_preset(const NetworkGuardPreset& preset) {
    std::vector<std::string> members;
    if (preset.extends) {
        members.push_back(R"("extends":)" + json_string(*preset.extends));
    }
    if (!preset.suffix_groups.empty()) {
        members.push_back(R"("suffix_groups":)" + to_json_text(Document(preset.suffix_groups)));
    }
    if (!preset.wildcard_bases.empty()) {
        members.push_back(R"("wildcard_bases":)" + to_json_text(Document(preset.wildcard_bases)));
    }
    if (!preset.exact_hosts.empty()) {
        members.push_back(R"("exact_hosts":)" + to_json_text(Document(preset.exact_hosts)));
    }
    return fmt::format("{{{}}}", fmt::join(members, ","));
}

} // namespace

Result<NetworkGuardBundle> read_bundle(std::string_view text) {
    TARN_TRY(document, parse_document(text));
    if (!document.is_object()) {
        return fail(json::mismatch(Json(document), "struct NetworkGuardBundle"));
    }
    NetworkGuardBundle bundle;
    TARN_TRY(version, required_member(document, "schema_version"));
    TARN_CHECK(read_member(*version, bundle.schema_version));
    TARN_TRY(metadata, required_member(document, "metadata"));
    TARN_CHECK(read_member(*metadata, bundle.metadata));
    TARN_TRY(presets, required_member(document, "presets"));
    if (!presets->is_object()) {
        return fail(json::mismatch(Json(*presets), "a map"));
    }
    for (const auto& [id, value] : presets->items()) {
        TARN_TRY(preset, read_preset(value));
        bundle.presets.insert_or_assign(id, std::move(preset));
    }
    return bundle;
}

std::string write_bundle(const NetworkGuardBundle& bundle) {
    std::vector<std::string> presets;
    for (const auto& [id, preset] : bundle.presets) {
        presets.push_back(json_string(id) + ":" + write_preset(preset));
    }
    return fmt::format(R"({{"schema_version":{},"metadata":{},"presets":{{{}}}}})",
                       bundle.schema_version, to_json_text(json::write(bundle.metadata)),
                       fmt::join(presets, ","));
}

} // namespace tarn::policies::network
