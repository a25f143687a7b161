#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"
#include "policies/network/bundle.hpp"

namespace tarn::policies::network {

// Only the custom allow list gets through.
inline constexpr std::string_view kApprovedOnlyPresetId = "approved_only";
// Also the preset of an id the bundle lacks.
inline constexpr std::string_view kRecommendedPresetId = "recommended";

// The settings the interface pushes; kept in memory only. `bundle_metadata` is always replaced
// by the metadata of the bundle in force.
struct NetworkGuardConfig {
    bool enabled = false;
    std::string preset_id;
    std::vector<std::string> custom_deny_hosts;
    std::vector<std::string> custom_allow_hosts;
    std::optional<NetworkGuardBundleMetadata> bundle_metadata;

    bool operator==(const NetworkGuardConfig&) const = default;
};

// Disabled, "recommended", no custom patterns.
NetworkGuardConfig initial_network_guard_config();

} // namespace tarn::policies::network

TARN_JSON_RECORD(tarn::policies::network::NetworkGuardConfig, enabled, preset_id, custom_deny_hosts,
                 custom_allow_hosts, bundle_metadata);
