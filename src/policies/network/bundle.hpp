#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/network/host_patterns.hpp"

// The curated host lists as one document: a schema version, the revision of the lists and the
// named presets.
namespace tarn::policies::network {

struct NetworkGuardBundleMetadata {
    std::string revision;
    std::string updated_at;
    std::string source;

    bool operator==(const NetworkGuardBundleMetadata&) const = default;
};

struct NetworkGuardPreset {
    std::optional<std::string> extends;
    SuffixGroups suffix_groups;
    std::vector<std::string> wildcard_bases;
    std::vector<std::string> exact_hosts;

    bool operator==(const NetworkGuardPreset&) const = default;
};

struct NetworkGuardBundle {
    std::uint32_t schema_version = 0;
    NetworkGuardBundleMetadata metadata;
    std::map<std::string, NetworkGuardPreset> presets;

    bool operator==(const NetworkGuardBundle&) const = default;
};

// Unknown keys are skipped at every level; a key a record defines given twice makes the document
// invalid, while a map key given twice keeps its last value. The error is the reader's message.
Result<NetworkGuardBundle> read_bundle(std::string_view text);

// Compact JSON; maps in key order; a preset leaves out an absent parent and empty lists.
std::string write_bundle(const NetworkGuardBundle& bundle);

} // namespace tarn::policies::network

TARN_JSON_RECORD(tarn::policies::network::NetworkGuardBundleMetadata, revision, updated_at, source);
