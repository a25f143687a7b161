#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "policies/network/bundle.hpp"
#include "policies/network/host_set.hpp"

namespace tarn::policies::network {

// The curated hosts of one preset and its whole `extends` chain.
struct CuratedPresetRules {
    HostSet exact_host_set;
    HostSet wildcard_base_set;
    HostSet suffix_host_set; // label "." base of every suffix group
};

using PresetIdSet = std::set<std::string, std::less<>>;

// Checks the schema version, the metadata, the three required presets and every inheritance
// chain, and normalises the host lists. Errors:
// "Zorazir Ovadi bundle schema_version {} is unsupported (expected {})",
// "Zorazir Ovadi bundle metadata is incomplete",
// "Zorazir Ovadi bundle is missing required preset '{}'", and those of the chain check.
Result<NetworkGuardBundle> normalize_bundle(NetworkGuardBundle bundle);

// Errors: "Zorazir Ovadi bundle is missing preset '{}'",
// "Zorazir Ovadi bundle has a cyclic preset inheritance chain at '{}'",
// "Zorazir Ovadi preset '{}' extends missing preset '{}'".
Status validate_preset_inheritance_chain(const std::string& preset_id,
                                         const std::map<std::string, NetworkGuardPreset>& presets,
                                         PresetIdSet& visiting, PresetIdSet& validated);

// The union of the preset's entries and its ancestors'.
Result<CuratedPresetRules> resolve_curated_preset_rules_inner(const NetworkGuardBundle& bundle,
                                                              const std::string& preset_id,
                                                              PresetIdSet& visiting);

} // namespace tarn::policies::network
