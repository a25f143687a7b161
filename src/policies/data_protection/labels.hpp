#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

// The classifier's BIOES label list from config.json and the decoder's transition biases from
// viterbi_calibration.json.
namespace tarn::policies::data_protection {

enum class BioesTag { O, B, I, E, S };

struct PrivacyLabel {
    // Everything after the first hyphen; none for "O" and for a label without a hyphen.
    std::optional<std::string> entity;
    BioesTag tag = BioesTag::O;
};

struct ViterbiBiases {
    float background_stay = 0.0F;
    float background_to_start = 0.0F;
    float end_to_background = 0.0F;
    float end_to_start = 0.0F;
    float inside_to_continue = 0.0F;
    float inside_to_end = 0.0F;
};

// Never fails: a prefix other than B, I, E or S is O.
PrivacyLabel parse_label(std::string_view text);

// The "id2label" entries with unsigned decimal keys, ordered by number; a label's position is its
// column in the classifier's output. Errors: "Failed to read Data Protection config: {}",
// "Data Protection config is invalid: {}".
Result<std::vector<PrivacyLabel>> load_labels(const std::filesystem::path& config);

// The biases of the "default" operating point; all zeros when the file is missing, broken or
// has no such point.
ViterbiBiases load_viterbi_biases(const std::filesystem::path& calibration);

} // namespace tarn::policies::data_protection
