/*
 * Carries out one PDF request from start to finish and turns the outcome into a tool result. The
 * entry point at the end locates the input inside the workspace, settles the OCR options and
 * builds the parser, then hands over to one of two branches. The parse branch reads the pages,
 * repairs their OCR text, formats them and may write the full output to a file; the screenshot
 * branch saves one PNG per page. Both branches take their settings from the parser's own
 * configuration, so the checks made before it is built hold for them too.
 */
#include "pdf/parse_tool.hpp"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pdf/log_targets.hpp"
#include "pdf/ocr_cleanup.hpp"
#include "pdf/ocr_fallback.hpp"
#include "pdf/ocr_pages.hpp"
#include "pdf/parser.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "policies/mount/kept_places.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::pdf {

namespace {

namespace fs = std::filesystem;
using policies::mount::MountAllowlist;
using policies::mount::PathKind;
using policies::mount::Reach;
using workspace::ToolResult;
using workspace::files::WorkspaceFile;
using Clock = std::chrono::steady_clock;

// Without metadata the result carries none at all, not an empty object.
ToolResult failure(std::string output, std::optional<Json> metadata = std::nullopt) {
    return {false, std::move(output),
            metadata ? std::optional(pdf_parse_metadata(*metadata)) : std::nullopt};
}

ToolResult success(std::string output, Json metadata) {
    return {true, std::move(output), pdf_parse_metadata(std::move(metadata))};
}

// File names may hold bytes that are not valid UTF-8, so this form is for messages and metadata
// only; files are opened and written through the WorkspaceFile itself.
std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

long long millis(Clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// Returns a reference into the request, which must outlive its use. Output goes under the input's
// root unless the request names a separate one.
const std::string& output_root(const PdfParseRequest& request) {
    return request.output_workspace_root ? *request.output_workspace_root : request.workspace_root;
}

// Creates the folder relative to the root's open descriptor. An empty relative path means the root
// itself, so there is nothing to make.
Status make_folders(const WorkspaceFile& folder) {
    if (folder.relative.empty()) {
        return {};
    }
    auto made = platform::fs::make_directories_beneath(folder.root.fd(), folder.relative, 0777);
    if (!made) {
        return fail(made.error().message());
    }
    return {};
}

// The clock starts when the object is constructed, so it has to be created right before the work
// it measures.
struct ParseTimes {
    Clock::time_point start = Clock::now();
    long long parse_ms = 0;
    long long fallback_ms = 0;
    long long cleanup_ms = 0;
};

// The total is taken as the line is logged and also covers the steps between the timed ones, so it
// can exceed the sum of the three parts. The summary gives only the number of fallback errors;
// their texts go to the debug level.
void log_ocr_summary(const std::string& path, const PdfParseConfig& config, std::size_t page_count,
                     const ParseTimes& times, const OcrFallbackReport& fallback,
                     const OcrCleanupReport& cleanup) {
    TARN_LOG_INFO(kPdfToolsLogTarget,
                  "[pdf-parse][ocr] path={} pages={} parse_ms={} fallback_ms={} cleanup_ms={} "
                  "total_ms={} fallback_attempted={} fallback_filled={} fallback_errors={} "
                  "cleanup_pages_with_ocr={} cleanup_mixed_stripped={} "
                  "cleanup_ocr_only_suppressed={} language={} target_pages={}",
                  path, page_count, times.parse_ms, times.fallback_ms, times.cleanup_ms,
                  millis(Clock::now() - times.start), fallback.attempted_pages,
                  fallback.filled_pages, fallback.errors.size(), cleanup.pages_with_ocr,
                  cleanup.mixed_stripped, cleanup.ocr_only_suppressed, config.ocr_language,
                  config.target_pages.value_or("<all>"));
    if (!fallback.errors.empty()) {
        TARN_LOG_DEBUG(kPdfToolsLogTarget, "[pdf-parse][ocr] fallback_errors path={} errors={}",
                       path, fallback.errors);
    }
}

// Formats the pages only after every OCR step has changed them. The complete text goes to the
// output file when one is asked for, while the answer itself holds just a shortened preview.
ToolResult parse(const PdfParseRequest& request, const MountAllowlist& allowlist,
                 const WorkspaceFile& input, const PdfParser& parser) {
    const PdfParseConfig& config = parser.config();
    const std::string path = path_text(input.real);
    const char* format = config.json_output ? "json" : "text";
    ParseTimes times;
    auto parsed = parser.parse(input);
    if (!parsed) {
        return failure(fmt::format("Could not parse document: {}", parsed.error()),
                       Json{{"action", "parse"}, {"format", format}, {"path", path}});
    }
    std::vector<ParsedPage>& pages = *parsed;
    times.parse_ms = millis(Clock::now() - times.start);
    normalize_orientation_corrected_ocr_pages(pages);
    // Declared outside the OCR branch so that the metadata below can read it; with OCR off it
    // stays as constructed.
    OcrFallbackReport fallback;
    if (config.ocr_enabled) {
        const auto fallback_start = Clock::now();
        // Filling comes before the noise cleanup, so words recognised from screenshots go through
        // the same cleanup as the rest.
        fallback = fill_empty_pdf_parse_ocr_pages_from_screenshots(
            parser, input, pages, config.tessdata_path, config.ocr_language);
        times.fallback_ms = millis(Clock::now() - fallback_start);
        const auto cleanup_start = Clock::now();
        const OcrCleanupReport cleanup = clean_pdf_parse_ocr_noise(pages, config.ocr_language);
        times.cleanup_ms = millis(Clock::now() - cleanup_start);
        log_ocr_summary(path, config, pages.size(), times, fallback, cleanup);
    }
    std::string formatted;
    if (config.json_output) {
        auto json = format_pages_as_json(pages);
        if (!json) {
            return failure(fmt::format("Could not format parsed document: {}", json.error()));
        }
        formatted = std::move(*json);
    } else {
        formatted = format_pages_as_text(pages);
    }
    // Counts the characters of the whole output, not of the preview, so the caller can tell how
    // much was cut.
    const std::size_t chars = platform::text::count_utf8_chars(formatted);
    auto [preview, truncated] = truncate_pdf_parse_output(
        formatted, clamp_pdf_parse_inline_chars(request.max_inline_chars));
    Json metadata{{"action", "parse"},
                  {"chars", chars},
                  {"format", format},
                  {"ocr_enabled", config.ocr_enabled}};
    // The key appears only when the fallback tried at least one page; its absence means that no
    // page was attempted.
    if (fallback.attempted_pages > 0) {
        metadata["ocr_fallback"] = {{"attempted_pages", fallback.attempted_pages},
                                    {"errors", fallback.errors},
                                    {"filled_pages", fallback.filled_pages}};
    }
    const auto output_path = normalize_optional_string(request.output_path);
    // With no output file the preview is the whole answer, and the truncated flag is the sign that
    // text is missing from it.
    if (!output_path) {
        metadata["page_count"] = pages.size();
        metadata["path"] = path;
        metadata["truncated"] = truncated;
        return success(std::move(preview), std::move(metadata));
    }
    auto output = workspace::files::locate_in_workspace(
        *output_path, output_root(request), allowlist, false, PathKind::File, Reach::Write);
    if (!output) {
        return failure(output.error());
    }
    // Both paths drop their last part and keep the same root. For "out/a.txt" the relative parent
    // is "out"; for "a.txt" it is empty, and make_folders then does nothing.
    const WorkspaceFile parent{output->root, output->real.parent_path(),
                               output->relative.parent_path()};
    if (auto made = make_folders(parent); !made) {
        return failure(fmt::format("Failed to create output directory: {}", made.error()));
    }
    // Writes the full text, not the preview, so a truncated answer can still be completed from the
    // file.
    if (auto written = workspace::files::write_beneath(*output, formatted); !written) {
        return failure(fmt::format("Failed to write parsed output: {}", written.error()));
    }
    const std::string written_path = path_text(output->real);
    metadata["output_path"] = written_path;
    metadata["page_count"] = pages.size();
    metadata["path"] = path;
    metadata["truncated"] = truncated;
    return success(fmt::format("Parsed {} page{} from {} and wrote {} characters to {}.\n\n"
                               "Preview:\n{}",
                               pages.size(), pages.size() == 1 ? "" : "s", path, chars,
                               written_path, preview),
                   std::move(metadata));
}

// Checks the folder and the page list before creating anything, so a request refused by those
// checks leaves no new directory behind. Whether the pages exist in the document is known only
// once the parser opens it, after the folder is made.
ToolResult screenshot(const PdfParseRequest& request, const MountAllowlist& allowlist,
                      const WorkspaceFile& input, const PdfParser& parser) {
    const auto output_dir = normalize_optional_string(request.output_dir);
    if (!output_dir) {
        return failure("output_dir is required when action is screenshot.");
    }
    auto folder = workspace::files::locate_in_workspace(
        *output_dir, output_root(request), allowlist, false, PathKind::Directory, Reach::Write);
    if (!folder) {
        return failure(folder.error());
    }
    auto pages = validate_pdf_parse_target_pages(parser.config().target_pages);
    if (!pages) {
        return failure(pages.error());
    }
    if (auto made = make_folders(*folder); !made) {
        return failure(fmt::format("Failed to create screenshot directory: {}", made.error()));
    }
    const std::string path = path_text(input.real);
    const std::string dir = path_text(folder->real);
    std::vector<std::string> written;
    // Set by the callback alone, to tell a failed write from a failed render once the parser has
    // returned.
    std::optional<std::string> write_error;
    // Each page is saved as soon as it is rendered, so the PNGs need not be held together in
    // memory. Returning the error stops the parser; pages saved before it remain on disk.
    auto rendered = parser.screenshots(input, *pages, [&](RenderedPage page) -> Status {
        const std::string name = fmt::format("page_{}.png", page.page_number);
        // The file name is added to both the real and the relative path, which must keep naming
        // the same file. Page 3 becomes "page_3.png", numbered as in the document and not by its
        // place in the selection.
        const WorkspaceFile file{folder->root, folder->real / name, folder->relative / name};
        if (auto saved = workspace::files::write_beneath(file, page.png); !saved) {
            write_error = saved.error();
            return saved;
        }
        written.push_back(path_text(file.real));
        return {};
    });
    // Has to come before the check of the parser's own status, since the callback's error comes
    // back through that too and would be reported as a rendering failure.
    if (write_error) {
        return failure(fmt::format("Failed to write screenshot: {}", *write_error));
    }
    if (!rendered) {
        return failure(fmt::format("Could not create screenshots: {}", rendered.error()),
                       Json{{"action", "screenshot"}, {"output_dir", dir}, {"path", path}});
    }
    // An empty list is a success: a document without pages gives no files when no pages were
    // named.
    std::string output =
        written.empty() ? fmt::format("No screenshots were generated for {}.", path)
                        : fmt::format("Generated {} screenshot{}:\n{}", written.size(),
                                      written.size() == 1 ? "" : "s", fmt::join(written, "\n"));
    return success(std::move(output), Json{{"action", "screenshot"},
                                           {"output_dir", dir},
                                           {"path", path},
                                           {"screenshots", written}});
}

} // namespace

// Runs the checks from cheap to costly: the input's location, the page list, the OCR language,
// then the OCR data. The document is opened only by the chosen branch, so option errors are
// reported before any PDF error.
ToolResult run_pdf_parse_tool(const PdfParseRequest& request, const MountAllowlist& allowlist,
                              const std::vector<fs::path>& tessdata_candidates) {
    auto input = workspace::files::locate_in_workspace(
        request.path, request.workspace_root, allowlist, true, PathKind::File, Reach::Read);
    if (!input) {
        return failure(input.error());
    }
    const bool is_screenshot = request.action == PdfParseAction::Screenshot;
    const char* action = is_screenshot ? "screenshot" : "parse";
    // Screenshots never use OCR, whatever the request says, so the language check below cannot
    // refuse them. A parse uses it unless the request turns it off.
    const bool ocr_enabled = !is_screenshot && request.ocr_enabled.value_or(true);
    const auto target_pages = normalize_optional_string(request.target_pages);
    // The screenshot branch validates the list itself, after its check for output_dir, so a
    // missing folder is the first thing reported there.
    if (!is_screenshot) {
        if (auto pages = validate_pdf_parse_target_pages(target_pages); !pages) {
            return failure(pages.error());
        }
    }
    const Json basic{{"action", action}, {"path", path_text(input->real)}};
    const std::string language = normalize_pdf_parse_ocr_language(request.ocr_language);
    // The language matters only with OCR on; a parse without it accepts any value here.
    if (ocr_enabled && language != kSupportedOcrLanguage) {
        return failure(
            fmt::format("OCR language `{}` is not installed. Supported OCR language: {}.", language,
                        kSupportedOcrLanguage),
            basic);
    }
    auto tessdata = resolve_pdf_parse_tessdata_path(tessdata_candidates, ocr_enabled);
    if (!tessdata) {
        return failure(tessdata.error(), basic);
    }
    PdfParseConfig config =
        build_pdf_parse_config(request.output_format == PdfParseOutputFormat::Json, target_pages,
                               request.max_pages, request.dpi, ocr_enabled, language, *tessdata,
                               request.password, request.preserve_small_text, request.num_workers);
    // The parser takes over the configuration, which is moved from here on; the branches read it
    // back through parser.config().
    const PdfParser parser = build_pdf_parser(std::move(config), ocr_enabled, *tessdata);
    return is_screenshot ? screenshot(request, allowlist, *input, parser)
                         : parse(request, allowlist, *input, parser);
}

} // namespace tarn::pdf
