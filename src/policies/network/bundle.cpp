#include "policies/network/bundle.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::policies::network {

namespace {

// Which object of the document is open, so that a repeated key is refused only where a record
// defines it.
enum class Frame { Bundle, Metadata, Presets, Preset, SuffixGroups, Other };

struct OpenFrame {
    Frame frame;
    std::string last_key;
    std::set<std::string, std::less<>> keys;
};

bool defines(Frame frame, std::string_view key) {
    static constexpr std::array<std::string_view, 3> bundle_keys{"schema_version", "metadata",
                                                                  "presets"};
    static constexpr std::array<std::string_view, 3> metadata_keys{"revision", "updated_at",
                                                                    "source"};
    static constexpr std::array<std::string_view, 4> preset_keys{"extends", "suffix_groups",
                                                                  "wildcard_bases", "exact_hosts"};
    auto holds = [key](const auto& keys) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    switch (frame) {
    case Frame::Bundle:
        return holds(bundle_keys);
    case Frame::Metadata:
        return holds(metadata_keys);
    case Frame::Preset:
        return holds(preset_keys);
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

Result<Json> parse_document(std::string_view text) {
    std::vector<OpenFrame> open;
    auto track = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start: {
            Frame frame = Frame::Other;
            if (open.empty()) {
                frame = Frame::Bundle;
            } else if (event == Json::parse_event_t::object_start) {
                frame = child_frame(open.back());
            }
            open.push_back({frame, {}, {}});
            break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            open.pop_back();
            break;
        case Json::parse_event_t::key: {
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
        return Json::parse(text.begin(), text.end(), track);
    } catch (const DuplicateKey& duplicate) {
        return fail(fmt::format("duplicate field `{}`", duplicate.key));
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

template <class T>
Status read_optional_member(const Json& object, const char* key, T& member) {
    auto found = object.find(key);
    if (found == object.end()) {
        return {};
    }
    return json::read_into(*found, member);
}

}  // namespace

Result<NetworkGuardBundle> read_bundle(std::string_view text) {
    auto document = parse_document(text);
    if (!document) {
        return fail(std::move(document.error()));
    }
    if (!document->is_object()) {
        return fail(json::mismatch(*document, "struct NetworkGuardBundle"));
    }
    return json::read<NetworkGuardBundle>(*document);
}

std::string write_bundle(const NetworkGuardBundle& bundle) {
    return to_json_text(json::write(bundle));
}

}  // namespace tarn::policies::network

namespace tarn::json {

using policies::network::NetworkGuardPreset;

Result<NetworkGuardPreset> Codec<NetworkGuardPreset>::read(const Json& value) {
    if (!value.is_object()) {
        return fail(mismatch(value, "struct NetworkGuardPreset"));
    }
    NetworkGuardPreset preset;
    TARN_CHECK(policies::network::read_optional_member(value, "extends", preset.extends));
    TARN_CHECK(
        policies::network::read_optional_member(value, "suffix_groups", preset.suffix_groups));
    TARN_CHECK(
        policies::network::read_optional_member(value, "wildcard_bases", preset.wildcard_bases));
    TARN_CHECK(policies::network::read_optional_member(value, "exact_hosts", preset.exact_hosts));
    return preset;
}

Json Codec<NetworkGuardPreset>::write(const NetworkGuardPreset& preset) {
    Json object = Json::object();
    if (preset.extends) {
        object["extends"] = *preset.extends;
    }
    if (!preset.suffix_groups.empty()) {
        object["suffix_groups"] = json::write(preset.suffix_groups);
    }
    if (!preset.wildcard_bases.empty()) {
        object["wildcard_bases"] = preset.wildcard_bases;
    }
    if (!preset.exact_hosts.empty()) {
        object["exact_hosts"] = preset.exact_hosts;
    }
    return object;
}

}  // namespace tarn::json
