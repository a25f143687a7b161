/*
 * Recognises the image upright, scores the words and stops there if the read is strong; otherwise
 * it also reads three turned copies. A good page thus costs one Tesseract run and a doubtful one
 * four. The highest score picks the best run, and should_use_orientation_candidate then decides
 * whether it may replace the upright one. Only a failure of the upright run is returned as an
 * error.
 */
#include "pdf/ocr_engine.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pdf/log_targets.hpp"
#include "pdf/ocr_quality.hpp"
#include "pdf/ocr_rotation.hpp"
#include "platform/log/logger.hpp"
#include "platform/try.hpp"

namespace tarn::pdf {

namespace {

using Clock = std::chrono::steady_clock;

// An upright read good enough to spare the three turned runs. The English cross-check holds for
// reads of any length: an upside-down page of a few lines reads as confident word-like noise.
bool is_strong_read(const OcrQualityScore& s, std::string_view language) {
    // Both signs must be weak: 4 common words with common_bigrams 0.20 fail the check, while 5
    // common words pass it whatever the bigrams.
    const bool english_cross_check_fails = ocr_language_uses_english_heuristics(language) &&
                                           s.common_words <= 4 && s.common_bigrams < 0.22F;
    // Every condition has to hold, so a page with 7 readable words goes through the turned runs
    // however confident it is.
    return s.readable_words >= 8 && s.single_char_ratio <= 0.35F && s.alpha_ratio >= 0.45F &&
           s.ascii_ratio >= 0.75F && s.avg_conf >= 0.55F && !english_cross_check_fails;
}

// The steady clock keeps the figure right when the system time is changed.
long long elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Keeps rotation, score and words together, so that a better run replaces all three at once.
struct Run {
    OcrImageRotation rotation = OcrImageRotation::None;
    OcrQualityScore score;
    std::vector<OcrResult> results;
};

} // namespace

Result<std::vector<OcrResult>>
OrientationAwareTesseractOcrEngine::recognize(std::span<const unsigned char> rgb,
                                              std::uint32_t width, std::uint32_t height,
                                              const OcrOptions& options) const {
    const auto start = Clock::now();
    const std::string_view language = options.language;
    TARN_TRY(original, recognize_with_tesseract(rgb, width, height, tessdata_, options));
    const OcrQualityScore original_score = score_ocr_results_for_language(original, language);
    if (is_strong_read(original_score, language)) {
        TARN_LOG_DEBUG(kPdfOcrLogTarget,
                       "[pdf-parse][ocr] recognize width={} height={} language={} "
                       "selected=original strong=true total_ms={} original={}",
                       width, height, language, elapsed_ms(start), score_line(original_score));
        return original;
    }
    // Copies the upright words rather than moving them, because `original` is still returned when
    // the candidate is declined.
    Run best{OcrImageRotation::None, original_score, original};
    std::vector<std::string> candidates;
    for (const OcrImageRotation rotation :
         {OcrImageRotation::Clockwise90, OcrImageRotation::Rotate180,
          OcrImageRotation::CounterClockwise90}) {
        // Each turn starts from the input pixels, not from the previous turn. The turned image
        // brings its own width and height, which a quarter turn swaps.
        const RgbImage turned = rotate_rgb_image(rgb, width, height, rotation);
        auto results = recognize_with_tesseract(turned.pixels, turned.width, turned.height,
                                                tessdata_, options);
        // A failed turned run is skipped, as the upright result is still there to return.
        if (!results) {
            continue;
        }
        const OcrQualityScore score = score_ocr_results_for_language(*results, language);
        candidates.push_back(fmt::format("{}:{}", rotation_name(rotation), score_line(score)));
        // Strictly greater, so on a tie the earlier run stays, the upright one first of all.
        if (score.score > best.score.score) {
            best = {rotation, score, std::move(*results)};
        }
    }
    // If no turn scored higher, `best` is still the upright copy and either answer returns the
    // same words.
    const bool use_candidate =
        should_use_orientation_candidate(original_score, best.score, best.rotation, language);
    TARN_LOG_DEBUG(kPdfOcrLogTarget,
                   "[pdf-parse][ocr] recognize width={} height={} language={} selected={} "
                   "use_candidate={} total_ms={} original={} best={} candidates=[{}]",
                   width, height, language, rotation_name(best.rotation), use_candidate,
                   elapsed_ms(start), score_line(original_score), score_line(best.score),
                   fmt::join(candidates, ", "));
    return use_candidate ? std::move(best.results) : std::move(original);
}

} // namespace tarn::pdf
