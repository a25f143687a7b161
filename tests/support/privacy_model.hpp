#pragma once

#include <filesystem>
#include <vector>

#include "policies/data_protection/manifest.hpp"

namespace tarn::testing {

struct PrivacyModelShape {
    // The graph answers one score column more than config.json has labels.
    bool extra_label = false;
    // The graph answers [sequence, labels] instead of [1, sequence, labels].
    bool flat_output = false;
    // The model file is not a model.
    bool broken_model = false;
};

// Writes the six files of the small test Data Protection bundle into `folder` with
// tests/support/privacy_model/make_privacy_model.py. Its tokenizer is byte-level BPE; the
// model scores " Alice", "Alice" and " Bob" as S-private_person, " John" " Smith" as
// B- and E-private_person, " alice" "@example" ".com" as B-, I- and E-private_email and " sk"
// "-live" as B- and E-secret, everything else as O; config.json lists those eleven labels.
void write_privacy_model(const std::filesystem::path& folder, PrivacyModelShape shape = {});

// The manifest entries of the six files in `folder`, computed from the files.
std::vector<policies::data_protection::AssetManifestEntry>
privacy_model_entries(const std::filesystem::path& folder);

// The test model's six files in `folder` as an install leaves them: with a manifest of their
// digests and sizes.
void install_privacy_model(const std::filesystem::path& folder, PrivacyModelShape shape = {});

// The test model installed where the program whose home is `home` looks for its bundle.
void install_privacy_model_in_home(const std::filesystem::path& home);

} // namespace tarn::testing
