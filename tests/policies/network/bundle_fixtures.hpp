#pragma once

#include <string>

#include "policies/network/bundle.hpp"

namespace tarn::policies::network::testing {

// A preset with a parent and no entries of its own.
NetworkGuardPreset extending(const std::string& parent);

// Metadata with the three texts filled in.
NetworkGuardBundleMetadata metadata(const std::string& revision);

// The three required presets, empty, with `privacy` extending `recommended` and `strict`
// extending `privacy`.
NetworkGuardBundle minimal_bundle(const std::string& revision = "r1");

// As minimal_bundle, with the suffix group ads.tracker.test in `recommended` and the group
// strictads.test in `strict`.
NetworkGuardBundle small_bundle(const std::string& revision = "r1");

} // namespace tarn::policies::network::testing
