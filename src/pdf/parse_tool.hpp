#pragma once

#include <filesystem>
#include <vector>

#include "pdf/parse_options.hpp"
#include "policies/mount/allowlist.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::pdf {

// Parses a workspace document into text or a JSON layout, with OCR of pages that lack text, or
// renders its pages to PNG files. Every failure is an unsuccessful result.
workspace::ToolResult
run_pdf_parse_tool(const PdfParseRequest& request, const policies::mount::MountAllowlist& allowlist,
                   const std::vector<std::filesystem::path>& tessdata_candidates);

} // namespace tarn::pdf
