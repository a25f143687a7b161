#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/ocr_engine.hpp"
#include "pdf/pages.hpp"
#include "pdf/parse_options.hpp"
#include "platform/result.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::pdf {

// A page rendered as a PNG file's bytes.
struct RenderedPage {
    std::uint32_t page_number = 0;
    std::string png;
    // The resolution it was rendered at, in pixels per inch.
    double dpi = 0;
};

// One call reads or renders at most this many pages, whatever `max_pages` allows, and gathers at
// most this much page text, so that a long document cannot hold a call for hours or fill memory.
inline constexpr std::uint64_t kMaxPagesPerCall = 5000;
inline constexpr std::size_t kMaxParsedTextBytes = std::size_t{64} << 20;

// Takes each rendered page as it is made; an error stops the rendering and is answered.
using RenderedPageSink = std::function<Status(RenderedPage)>;

// Reads PDFs with poppler: text and boxes of the text layer, page renders for OCR through the
// engine and for screenshots.
class PdfParser {
public:
    PdfParser(PdfParseConfig config, std::shared_ptr<const OcrEngine> engine)
        : config_(std::move(config)), engine_(std::move(engine)) {}

    const PdfParseConfig& config() const { return config_; }

    // The selected pages (all when the configuration names none, at most `max_pages` of them;
    // more than kMaxPagesPerCall, or more text than kMaxParsedTextBytes, fail)
    // with the text of their text layer, and its words as items for a JSON layout; with OCR on,
    // pages of little text that show more than it (scans, pictures) also get the engine's words
    // of their render, as items with the font name "OCR", where no word of the layer lies. A page
    // whose render or recognition fails keeps its text layer only.
    Result<std::vector<ParsedPage>> parse(const workspace::files::WorkspaceFile& input) const;

    // Renders the pages (all when none, at most `max_pages` and kMaxPagesPerCall) at the configured
    // dpi and hands them to `sink` in order. A page outside the document fails before any is
    // rendered.
    Status screenshots(const workspace::files::WorkspaceFile& input,
                       const std::optional<PageSelection>& pages,
                       const RenderedPageSink& sink) const;

private:
    PdfParseConfig config_;
    std::shared_ptr<const OcrEngine> engine_;
};

// "\n--- Page {} ---\n{}" per page, joined with "\n\n".
std::string format_pages_as_text(const std::vector<ParsedPage>& pages);

// {"pages": [...]} with two-space indents; the error is the encoder's.
Result<std::string> format_pages_as_json(const std::vector<ParsedPage>& pages);

} // namespace tarn::pdf
