/*
 * Turns the optional arguments of a parse request into settled values: page selections, OCR
 * language and data path, parser settings, and limits on the text returned. Page selections and
 * missing OCR data are reported as errors, while out-of-range numbers are quietly replaced by a
 * default or moved to the nearest bound. validate_pdf_parse_target_pages yields ranges, but
 * build_pdf_parse_config carries the selection on as trimmed text and does not check it, so
 * validation is a separate step for the caller.
 */
#include "pdf/parse_options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/install/layout.hpp"
#include "platform/json/variant.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::pdf {

namespace {

namespace fs = std::filesystem;
using platform::text::trim_unicode_whitespace;

constexpr std::uint64_t kDefaultInlineChars = 80000;
constexpr std::uint64_t kMaxInlineChars = 300000;

// Takes decimal digits with at most one leading plus, so "+7" is 7. Zero is accepted; an empty
// text or a lone plus is not. The error quotes the text as it was given, sign included.
Result<std::uint32_t> page_number(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    std::uint64_t value = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so value never goes far beyond 32 bits and cannot wrap,
        // however many digits follow.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        return fail(fmt::format("invalid page number: {}", text));
    }
    return static_cast<std::uint32_t>(value);
}

// Splits at the first hyphen: "3" is 3 to 3 and "4-4" is allowed, while "5-2" is an invalid range.
// "1-2-3" fails because "2-3" is not a number.
Result<PageRange> page_range(std::string_view piece) {
    const std::size_t hyphen = piece.find('-');
    if (hyphen == std::string_view::npos) {
        TARN_TRY(number, page_number(piece));
        return PageRange{number, number};
    }
    TARN_TRY(start, page_number(trim_unicode_whitespace(piece.substr(0, hyphen))));
    TARN_TRY(end, page_number(trim_unicode_whitespace(piece.substr(hyphen + 1))));
    if (end < start) {
        return fail(fmt::format("invalid range: {}-{}", start, end));
    }
    return PageRange{start, end};
}

// Sorted, with overlapping and touching ranges joined.
PageSelection joined(std::vector<PageRange> ranges) {
    // The merge below looks only at the last range kept, which is enough only when the ranges come
    // sorted by first page.
    std::ranges::sort(ranges, {}, &PageRange::first);
    PageSelection selection;
    for (const PageRange& range : ranges) {
        // The + 1 also joins neighbours, so 1-2 and 3 become 1-3. It is done in 64 bits because a
        // last page of 4294967295 would wrap to 0.
        if (!selection.empty() && std::uint64_t{range.first} <= selection.back().last + 1ULL) {
            // The larger end is kept, as a range may lie inside the previous one: 1-9 and 3-4 stay
            // 1-9.
            selection.back().last = std::max(selection.back().last, range.last);
        } else {
            selection.push_back(range);
        }
    }
    return selection;
}

} // namespace

std::optional<std::string> normalize_optional_string(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

std::string normalize_pdf_parse_ocr_language(const std::optional<std::string>& language) {
    const auto normalized = normalize_optional_string(language);
    if (!normalized) {
        return kSupportedOcrLanguage;
    }
    std::string lower = platform::text::to_unicode_lower(*normalized);
    // Only a text that is "en" as a whole is replaced; "en+deu" passes through as it is.
    return lower == "en" ? std::string(kSupportedOcrLanguage) : lower;
}

// Only an absent selection means all pages. A blank text or a trailing comma leaves an empty
// piece, which is an invalid page number, so a caller who wants blank to mean all pages has to
// normalize it first.
Result<std::optional<PageSelection>>
validate_pdf_parse_target_pages(const std::optional<std::string>& target_pages) {
    if (!target_pages) {
        return std::nullopt;
    }
    if (target_pages->size() > kMaxTargetPagesBytes) {
        return fail(fmt::format("Invalid target_pages: the selection is longer than {} bytes",
                                kMaxTargetPagesBytes));
    }
    std::vector<PageRange> ranges;
    std::string_view rest = *target_pages;
    while (true) {
        const std::size_t comma = rest.find(',');
        // At the last piece comma is npos, and substr then takes all that remains.
        auto range = page_range(trim_unicode_whitespace(rest.substr(0, comma)));
        if (!range) {
            return fail(fmt::format("Invalid target_pages: {}", range.error()));
        }
        ranges.push_back(*range);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return joined(std::move(ranges));
}

// The order matters, as the first directory with the data wins: the resource directory goes before
// the data area.
std::vector<fs::path> pdf_parse_tessdata_candidates(const std::optional<fs::path>& resource_dir) {
    std::vector<fs::path> candidates;
    if (resource_dir) {
        candidates.push_back(*resource_dir / "tessdata");
        candidates.push_back(*resource_dir / "resources" / "tessdata");
    }
    candidates.push_back(platform::install::area_dir(platform::install::Area::Data) / "tessdata");
    return candidates;
}

Result<std::optional<std::string>>
resolve_pdf_parse_tessdata_path(const std::vector<fs::path>& candidates, bool ocr_enabled) {
    if (!ocr_enabled) {
        return std::nullopt;
    }
    const std::string file = fmt::format("{}.traineddata", kSupportedOcrLanguage);
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        // With an error code given, a path that cannot be examined counts as not found instead of
        // throwing, and the search goes on. What is returned is the directory, not the file.
        if (fs::is_regular_file(candidate / file, error)) {
            return platform::text::replace_invalid_utf8(candidate.string());
        }
    }
    return fail("OCR language data is missing from the app bundle. Reinstall Vesk Tarn or run a "
                "build that bundles OCR resources.");
}

std::uint64_t default_pdf_parse_workers() {
    const unsigned parallelism = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown, and subtracting 1 from that
    // would wrap to a huge count.
    return parallelism <= 1 ? 1 : parallelism - 1;
}

// ocr_server_url and quiet are not set here and keep their defaults.
PdfParseConfig build_pdf_parse_config(
    bool json_output, const std::optional<std::string>& target_pages,
    std::optional<std::uint64_t> max_pages, std::optional<float> dpi, bool ocr_enabled,
    const std::optional<std::string>& language, const std::optional<std::string>& tessdata_path,
    const std::optional<std::string>& password, std::optional<bool> preserve_small_text,
    std::optional<std::uint64_t> num_workers) {
    PdfParseConfig config;
    config.ocr_language = normalize_pdf_parse_ocr_language(language);
    config.tessdata_path = ocr_enabled ? normalize_optional_string(tessdata_path) : std::nullopt;
    config.target_pages = normalize_optional_string(target_pages);
    config.password = normalize_optional_string(password);
    // An explicit 0 becomes 1 page, not the default of 1000.
    config.max_pages = std::max<std::uint64_t>(max_pages.value_or(1000), 1);
    // Here 0 is treated like an absent value.
    config.num_workers = num_workers.value_or(0) != 0 ? *num_workers : default_pdf_parse_workers();
    // NaN, infinite, zero and negative values all fall back to 150.
    config.dpi = dpi && std::isfinite(*dpi) && *dpi > 0 ? *dpi : 150.0F;
    config.ocr_enabled = ocr_enabled;
    config.json_output = json_output;
    config.preserve_small_text = preserve_small_text.value_or(false);
    return config;
}

std::uint64_t clamp_pdf_parse_inline_chars(std::optional<std::uint64_t> max_inline_chars) {
    return std::clamp<std::uint64_t>(max_inline_chars.value_or(kDefaultInlineChars), 1,
                                     kMaxInlineChars);
}

// Counts code points, not bytes, so a cut never splits a character: "añb" with limit 2 keeps 3
// bytes. Text of exactly limit characters comes back whole. The notice is added on top of the
// limit, so truncated output is longer than limit.
std::pair<std::string, bool> truncate_pdf_parse_output(std::string_view text, std::uint64_t limit) {
    std::size_t end = 0;
    for (std::uint64_t count = 0; count < limit && end < text.size(); ++count) {
        end += platform::text::next_utf8_char(text.substr(end)).length;
    }
    if (end >= text.size()) {
        return {std::string(text), false};
    }
    return {fmt::format("{}\n\n[Output truncated to {} characters. Provide output_path to save "
                        "the full result.]",
                        text.substr(0, end), limit),
            true};
}

Json pdf_parse_metadata(Json value) {
    Json metadata = Json::object();
    metadata["pdf_parse"] = std::move(value);
    return metadata;
}

} // namespace tarn::pdf

namespace tarn::json {

namespace {
// A name's position is cast straight to the enum, so both lists must keep the order of the
// enumerators.
constexpr std::array<std::string_view, 2> kActionNames = {"parse", "screenshot"};
constexpr std::array<std::string_view, 2> kFormatNames = {"text", "json"};
} // namespace

Result<pdf::PdfParseAction> Codec<pdf::PdfParseAction>::read(const Json& value) {
    TARN_TRY(index, read_variant(value, kActionNames, "PdfParseAction"));
    return static_cast<pdf::PdfParseAction>(index);
}

Result<pdf::PdfParseOutputFormat> Codec<pdf::PdfParseOutputFormat>::read(const Json& value) {
    TARN_TRY(index, read_variant(value, kFormatNames, "PdfParseOutputFormat"));
    return static_cast<pdf::PdfParseOutputFormat>(index);
}

} // namespace tarn::json
