/*
 * Maps a caller's language name to the code Tesseract expects, runs word recognition on an RGB
 * image and turns the words found into OcrResult values. The alias table is searched by
 * tesseract_language, whose answer goes into the recognition call. Words that are blank or too
 * uncertain are dropped, and the rest keep their order.
 */
#include <array>
#include <utility>

#include "pdf/ocr_engine.hpp"
#include "platform/ocr/tesseract.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::pdf {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kLanguageAliases = {{
    {"en", "eng"},
    {"fr", "fra"},
    {"de", "deu"},
    {"es", "spa"},
    {"it", "ita"},
    {"pt", "por"},
    {"ru", "rus"},
    {"zh", "chi_sim"},
    {"zh-cn", "chi_sim"},
    {"zh-tw", "chi_tra"},
    {"ja", "jpn"},
    {"ko", "kor"},
    {"ar", "ara"},
    {"hi", "hin"},
    {"th", "tha"},
    {"vi", "vie"},
}};

// " EN " is trimmed and lowered to "en" and gives "eng". A name outside the table, such as "deu"
// or "fr-ca", is handed on exactly as the caller wrote it.
std::string tesseract_language(std::string_view language) {
    const std::string key =
        platform::text::ascii_lower(platform::text::trim_unicode_whitespace(language));
    for (const auto& [given, code] : kLanguageAliases) {
        if (key == given) {
            return std::string(code);
        }
    }
    return std::string(language);
}

} // namespace

Result<std::vector<OcrResult>> recognize_with_tesseract(std::span<const unsigned char> rgb,
                                                        std::uint32_t width, std::uint32_t height,
                                                        const std::optional<std::string>& tessdata,
                                                        const OcrOptions& options) {
    TARN_TRY(words, platform::ocr::recognize_words(rgb, width, height, options.resolution, tessdata,
                                                   tesseract_language(options.language)));
    std::vector<OcrResult> results;
    for (platform::ocr::TesseractWord& word : words) {
        // The limit is strict, so a confidence of exactly 0.3F is dropped. The text must be tested
        // here, before the move below empties it.
        if (word.confidence > 0.3F && !platform::text::trim_unicode_whitespace(word.text).empty()) {
            results.push_back({std::move(word.text), word.left, word.top, word.right, word.bottom,
                               word.confidence});
        }
    }
    return results;
}

} // namespace tarn::pdf
