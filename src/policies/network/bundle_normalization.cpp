#include "policies/network/bundle_normalization.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::policies::network {

namespace {

constexpr std::uint32_t kSupportedSchemaVersion = 1;
constexpr std::array<std::string_view, 3> kRequiredPresets{"recommended", "privacy", "strict"};

std::string trimmed(std::string_view text) {
    return std::string(platform::text::trim_unicode_whitespace(text));
}

std::string cyclic_chain_error(std::string_view preset_id) {
    return fmt::format("Zorazir Ovadi bundle has a cyclic preset inheritance chain at '{}'",
                       preset_id);
}

std::string missing_preset_error(std::string_view preset_id) {
    return fmt::format("Zorazir Ovadi bundle is missing preset '{}'", preset_id);
}

NetworkGuardPreset normalize_preset(NetworkGuardPreset preset) {
    NetworkGuardPreset normalized;
    if (preset.extends) {
        if (auto parent = trimmed(*preset.extends); !parent.empty()) {
            normalized.extends = std::move(parent);
        }
    }
    normalized.suffix_groups = normalize_suffix_groups(std::move(preset.suffix_groups));
    normalized.wildcard_bases = normalize_curated_hosts(std::move(preset.wildcard_bases), false);
    normalized.exact_hosts = normalize_curated_hosts(std::move(preset.exact_hosts), true);
    return normalized;
}

} // namespace

Result<NetworkGuardBundle> normalize_bundle(NetworkGuardBundle bundle) {
    if (bundle.schema_version != kSupportedSchemaVersion) {
        return fail(
            fmt::format("Zorazir Ovadi bundle schema_version {} is unsupported (expected {})",
                        bundle.schema_version, kSupportedSchemaVersion));
    }
    NetworkGuardBundleMetadata metadata{trimmed(bundle.metadata.revision),
                                        trimmed(bundle.metadata.updated_at),
                                        trimmed(bundle.metadata.source)};
    if (metadata.revision.empty() || metadata.updated_at.empty() || metadata.source.empty()) {
        return fail("Zorazir Ovadi bundle metadata is incomplete");
    }
    for (std::string_view required : kRequiredPresets) {
        if (!bundle.presets.contains(std::string(required))) {
            return fail(
                fmt::format("Zorazir Ovadi bundle is missing required preset '{}'", required));
        }
    }
    NetworkGuardBundle normalized{kSupportedSchemaVersion, std::move(metadata), {}};
    for (auto& [id, preset] : bundle.presets) {
        normalized.presets.emplace(id, normalize_preset(std::move(preset)));
    }
    PresetIdSet validated;
    for (const auto& [id, preset] : normalized.presets) {
        PresetIdSet visiting;
        TARN_CHECK(validate_preset_inheritance_chain(id, normalized.presets, visiting, validated));
    }
    return normalized;
}

Status validate_preset_inheritance_chain(const std::string& preset_id,
                                         const std::map<std::string, NetworkGuardPreset>& presets,
                                         PresetIdSet& visiting, PresetIdSet& validated) {
    if (validated.contains(preset_id)) {
        return {};
    }
    auto found = presets.find(preset_id);
    if (found == presets.end()) {
        return fail(missing_preset_error(preset_id));
    }
    if (!visiting.insert(preset_id).second) {
        return fail(cyclic_chain_error(preset_id));
    }
    if (const auto& parent = found->second.extends) {
        if (!presets.contains(*parent)) {
            return fail(fmt::format("Zorazir Ovadi preset '{}' extends missing preset '{}'",
                                    preset_id, *parent));
        }
        TARN_CHECK(validate_preset_inheritance_chain(*parent, presets, visiting, validated));
    }
    visiting.erase(preset_id);
    validated.insert(preset_id);
    return {};
}

Result<CuratedPresetRules> resolve_curated_preset_rules_inner(const NetworkGuardBundle& bundle,
                                                              const std::string& preset_id,
                                                              PresetIdSet& visiting) {
    if (!visiting.insert(preset_id).second) {
        return fail(cyclic_chain_error(preset_id));
    }
    auto found = bundle.presets.find(preset_id);
    if (found == bundle.presets.end()) {
        return fail(missing_preset_error(preset_id));
    }
    const NetworkGuardPreset& preset = found->second;
    CuratedPresetRules rules;
    if (preset.extends) {
        TARN_TRY(inherited, resolve_curated_preset_rules_inner(bundle, *preset.extends, visiting));
        rules = std::move(inherited);
    }
    for (const auto& host : preset.exact_hosts) {
        rules.exact_host_set.insert(host);
    }
    for (const auto& base : preset.wildcard_bases) {
        rules.wildcard_base_set.insert(base);
    }
    for (const auto& [base, labels] : preset.suffix_groups) {
        for (const auto& label : labels) {
            rules.suffix_host_set.insert(label + "." + base);
        }
    }
    visiting.erase(preset_id);
    return rules;
}

} // namespace tarn::policies::network
