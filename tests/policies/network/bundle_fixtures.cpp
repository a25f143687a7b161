/*
 * Builds bundles for the network guard tests in steps: the small bundle extends the minimal one,
 * which takes its metadata and parent links from the helpers. Each call returns a new value, so a
 * test may change its own freely.
 */
#include "bundle_fixtures.hpp"

namespace tarn::policies::network::testing {

NetworkGuardPreset extending(const std::string& parent) {
    NetworkGuardPreset preset;
    preset.extends = parent;
    return preset;
}

NetworkGuardBundleMetadata metadata(const std::string& revision) {
    // The time is fixed, so two calls with the same revision compare equal.
    return {revision, "2026-01-01T00:00:00.000Z", "test-source"};
}

NetworkGuardBundle minimal_bundle(const std::string& revision) {
    NetworkGuardBundle bundle;
    bundle.schema_version = 1;
    bundle.metadata = metadata(revision);
    bundle.presets["recommended"] = {};
    bundle.presets["privacy"] = extending("recommended");
    bundle.presets["strict"] = extending("privacy");
    return bundle;
}

NetworkGuardBundle small_bundle(const std::string& revision) {
    NetworkGuardBundle bundle = minimal_bundle(revision);
    // The key is the suffix and the list holds the labels in front of it.
    bundle.presets["recommended"].suffix_groups = {{"tracker.test", {"ads"}}};
    bundle.presets["strict"].suffix_groups = {{"test", {"strictads"}}};
    return bundle;
}

} // namespace tarn::policies::network::testing
