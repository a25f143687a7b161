#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/ocr_rotation.hpp"
#include "pdf/pages.hpp"

namespace tarn::pdf {

// How much a list of OCR results looks like readable text; higher scores are better.
struct OcrQualityScore {
    float score = 0;
    std::uint64_t readable_words = 0;
    std::uint64_t result_count = 0;
    float single_char_ratio = 1;
    float alpha_ratio = 0;
    float ascii_ratio = 0;
    float avg_conf = 0;
    std::uint64_t common_words = 0;
    float common_bigrams = 0;
};

OcrQualityScore score_ocr_results_for_language(const std::vector<OcrResult>& results,
                                               std::string_view language);

// The score as one line of log text.
std::string score_line(const OcrQualityScore& score);

// Every "+"-separated language code is eng or english, ignoring case.
bool ocr_language_uses_english_heuristics(std::string_view language);

bool is_plausible_ocr_text(const OcrQualityScore& score);

// Many word-like tokens of an English read, yet almost none of them English.
bool is_english_ocr_noise(const OcrQualityScore& score, std::string_view language);

// Whether the best turned run replaces the unrotated one.
bool should_use_orientation_candidate(const OcrQualityScore& unrotated,
                                      const OcrQualityScore& candidate, OcrImageRotation rotation,
                                      std::string_view language);

} // namespace tarn::pdf
