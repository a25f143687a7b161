#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace tarn::pdf {

enum class PdfParseAction { Parse, Screenshot };
enum class PdfParseOutputFormat { Text, Json };

// The arguments of `tool_pdf_parse` as the interface sends them.
struct PdfParseRequest {
    std::string path;
    std::optional<PdfParseAction> action;
    std::optional<PdfParseOutputFormat> output_format;
    std::optional<std::string> output_path;
    std::optional<std::string> output_dir;
    std::optional<std::string> target_pages;
    std::optional<std::uint64_t> max_pages;
    std::optional<float> dpi;
    std::optional<bool> ocr_enabled;
    std::optional<std::string> ocr_language;
    std::optional<std::string> password;
    std::optional<bool> preserve_small_text;
    std::optional<std::uint64_t> num_workers;
    std::optional<std::uint64_t> max_inline_chars;
    std::string workspace_root;
    std::optional<std::string> output_workspace_root;
};

inline constexpr const char* kSupportedOcrLanguage = "eng";

// Pages `first` to `last`, both included.
struct PageRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const PageRange&) const = default;
};

// The pages of a selection as ranges in ascending order, none overlapping or touching another;
// a range is never expanded to its pages here, so "1-4294967295" costs one range.
using PageSelection = std::vector<PageRange>;

// The longest `targetPages` text read; a longer one is refused before it is parsed.
inline constexpr std::size_t kMaxTargetPagesBytes = 4096;

// What the parser is made from.
struct PdfParseConfig {
    std::string ocr_language = kSupportedOcrLanguage;
    std::optional<std::string> ocr_server_url;
    std::optional<std::string> tessdata_path;
    std::optional<std::string> target_pages;
    std::optional<std::string> password;
    std::uint64_t max_pages = 1000;
    std::uint64_t num_workers = 1;
    float dpi = 150;
    bool ocr_enabled = true;
    bool json_output = false;
    bool preserve_small_text = false;
    bool quiet = true;
};

// Trimmed of white space; none when nothing is left.
std::optional<std::string> normalize_optional_string(const std::optional<std::string>& text);

// Lower-cased, "en" read as "eng", "eng" when none.
std::string normalize_pdf_parse_ocr_language(const std::optional<std::string>& language);

// The pages of "3, 1-2, 2" (1 to 3); none for all pages. Errors: "Invalid target_pages: invalid
// page number: {}", "Invalid target_pages: invalid range: {}-{}", and "Invalid target_pages: the
// selection is longer than 4096 bytes".
Result<std::optional<PageSelection>>
validate_pdf_parse_target_pages(const std::optional<std::string>& target_pages);

// Where the English OCR data may lie, in the order they are tried.
std::vector<std::filesystem::path>
pdf_parse_tessdata_candidates(const std::optional<std::filesystem::path>& resource_dir);

// The first candidate holding eng.traineddata; none with OCR off. Error: "OCR language data is
// missing from the app bundle. ..."
Result<std::optional<std::string>>
resolve_pdf_parse_tessdata_path(const std::vector<std::filesystem::path>& candidates,
                                bool ocr_enabled);

// One fewer than the machine's parallelism, at least 1.
std::uint64_t default_pdf_parse_workers();

PdfParseConfig build_pdf_parse_config(
    bool json_output, const std::optional<std::string>& target_pages,
    std::optional<std::uint64_t> max_pages, std::optional<float> dpi, bool ocr_enabled,
    const std::optional<std::string>& language, const std::optional<std::string>& tessdata_path,
    const std::optional<std::string>& password, std::optional<bool> preserve_small_text,
    std::optional<std::uint64_t> num_workers);

// `maxInlineChars` clamped to 1..300000, 80000 when absent.
std::uint64_t clamp_pdf_parse_inline_chars(std::optional<std::uint64_t> max_inline_chars);

// The first `limit` characters, with a notice appended when more followed; and whether they did.
std::pair<std::string, bool> truncate_pdf_parse_output(std::string_view text, std::uint64_t limit);

// {"pdf_parse": value}.
Json pdf_parse_metadata(Json value);

} // namespace tarn::pdf

template <> struct tarn::json::Codec<tarn::pdf::PdfParseAction> {
    static Result<tarn::pdf::PdfParseAction> read(const Json& value);
};

template <> struct tarn::json::Codec<tarn::pdf::PdfParseOutputFormat> {
    static Result<tarn::pdf::PdfParseOutputFormat> read(const Json& value);
};
