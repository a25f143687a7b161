/*
 * Registers the PDF parse command and carries it out. The arguments become one PdfParseRequest,
 * the mount policy and the tessdata candidates are gathered, and then the parse runs on the
 * blocking pool and its result is written as JSON. An argument or state error ends the command
 * before any parsing starts.
 */
#include "pdf/commands.hpp"

#include "pdf/parse_tool.hpp"
#include "policies/mount/state.hpp"

namespace tarn::pdf {

namespace {

namespace asio = boost::asio;
using commands::Args;
using commands::CommandResult;

// Only `path` and `workspaceRoot` are required; the first argument that fails to read ends the
// function with its error.
Result<PdfParseRequest> read_request(const Args& args) {
    PdfParseRequest request;
    TARN_TRY(path, args.required<std::string>("path"));
    TARN_TRY(action, args.optional<PdfParseAction>("action"));
    TARN_TRY(output_format, args.optional<PdfParseOutputFormat>("outputFormat"));
    TARN_TRY(output_path, args.optional<std::string>("outputPath"));
    TARN_TRY(output_dir, args.optional<std::string>("outputDir"));
    TARN_TRY(target_pages, args.optional<std::string>("targetPages"));
    TARN_TRY(max_pages, args.optional<std::uint64_t>("maxPages"));
    TARN_TRY(dpi, args.optional<float>("dpi"));
    TARN_TRY(ocr_enabled, args.optional<bool>("ocrEnabled"));
    TARN_TRY(ocr_language, args.optional<std::string>("ocrLanguage"));
    TARN_TRY(password, args.optional<std::string>("password"));
    TARN_TRY(preserve_small_text, args.optional<bool>("preserveSmallText"));
    TARN_TRY(num_workers, args.optional<std::uint64_t>("numWorkers"));
    TARN_TRY(max_inline_chars, args.optional<std::uint64_t>("maxInlineChars"));
    TARN_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    TARN_TRY(output_workspace_root, args.optional<std::string>("outputWorkspaceRoot"));
    // Filled by position, so the order must follow the fields of PdfParseRequest. Neighbours such
    // as output_path and output_dir share a type, and swapping them would still compile.
    return PdfParseRequest{std::move(path),
                           action,
                           output_format,
                           std::move(output_path),
                           std::move(output_dir),
                           std::move(target_pages),
                           max_pages,
                           dpi,
                           ocr_enabled,
                           std::move(ocr_language),
                           std::move(password),
                           preserve_small_text,
                           num_workers,
                           max_inline_chars,
                           std::move(workspace_root),
                           std::move(output_workspace_root)};
}

// Args is taken by value so that the coroutine frame owns it across the suspension.
asio::awaitable<CommandResult> tool_pdf_parse(Args args) {
    TARN_CO_TRY(request, read_request(args));
    TARN_CO_TRY(state, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
    // A copy, so the whole parse works from one allowlist even if the policy changes meanwhile.
    const policies::mount::MountAllowlist allowlist = state->current_allowlist();
    const auto candidates = pdf_parse_tessdata_candidates(args.app().paths().resource_dir());
    // The captured references point into the coroutine frame, which stays suspended here until the
    // blocking work is done.
    auto result = co_await args.app().runtime().run_blocking([&request, &allowlist, &candidates] {
        return run_pdf_parse_tool(request, allowlist, candidates);
    });
    co_return json::write(result);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("tool_pdf_parse", tool_pdf_parse);
}

} // namespace tarn::pdf
