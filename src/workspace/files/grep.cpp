#include "workspace/files/grep.hpp"

#include <fmt/format.h>

#include <vector>

#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "workspace/files/builtin_grep.hpp"
#include "workspace/files/result_path_filter.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;
using workspace::ToolResult;

namespace {

// Where rg runs and what it is aimed at.
struct SearchScope {
    WorkspaceFile directory;
    std::string target;
};

// Asked of the search root opened beneath the workspace root, never of its name.
std::optional<SearchScope> resolve_rg_search_scope(const WorkspaceFile& root) {
    const auto type = type_beneath(root);
    if (type == fs::file_type::directory) {
        return SearchScope{root, "."};
    }
    if (type == fs::file_type::regular) {
        return SearchScope{{root.root, root.real.parent_path(), root.relative.parent_path()},
                           path_text(root.real.filename())};
    }
    return std::nullopt;
}

std::vector<std::string> rg_arguments(const GrepRequest& request, const SearchScope& scope) {
    std::vector<std::string> arguments = rg_grep_options();
    if (request.case_insensitive.value_or(false)) {
        arguments.push_back("-i");
    }
    if (request.include_glob &&
        !platform::text::trim_unicode_whitespace(*request.include_glob).empty()) {
        arguments.push_back("-g");
        arguments.push_back(*request.include_glob);
    }
    // Behind the end of options, so neither can be read as one.
    arguments.push_back("--");
    arguments.push_back(request.pattern);
    arguments.push_back(scope.target);
    return arguments;
}

// The rg answer, or the reason to fall back. Lines are kept as they come and rg is ended at the
// limit.
std::expected<ToolResult, std::string>
search_with_rg(const GrepRequest& request, const WorkspaceFile& root,
               const policies::mount::MountAllowlist& allowlist, std::chrono::milliseconds limit) {
    const auto scope = resolve_rg_search_scope(root);
    if (!scope) {
        return std::unexpected(
            fmt::format("Could not resolve ripgrep search scope for {}", path_text(root.real)));
    }
    LineJoiner kept;
    // Each file is held to the policy once, however many of its lines match.
    ResultPathFilter filter(scope->directory.real, allowlist);
    const auto keep = [&](std::string_view line) {
        const auto match = split_rg_match_line(line);
        // Rebuilt from its three parts, a match line reads as rg printed it.
        if (match && !filter.blocked(match->file)) {
            kept.add(line);
        }
        return kept.count() < kGrepResultLimit;
    };
    TARN_CHECK(ripgrep_lines("grep", rg_arguments(request, *scope), scope->directory, limit, keep));
    if (kept.count() == 0) {
        return ToolResult{true, format_no_grep_matches(root.real, std::nullopt), std::nullopt};
    }
    return ToolResult{true, std::move(kept).text(), std::nullopt};
}

} // namespace

ToolResult grep_workspace(const GrepRequest& request,
                          const policies::mount::MountAllowlist& allowlist,
                          std::chrono::milliseconds rg_limit) {
    auto located =
        locate_in_workspace(request.path, request.workspace_root, allowlist, true,
                            policies::mount::PathKind::Any, policies::mount::Reach::Read);
    if (!located) {
        return {false, located.error(), std::nullopt};
    }
    auto answer = search_with_rg(request, *located, allowlist, rg_limit);
    if (answer) {
        return std::move(*answer);
    }
    return builtin_grep(*located, request.pattern, request.include_glob,
                        request.case_insensitive.value_or(false), answer.error(), allowlist);
}

} // namespace tarn::workspace::files
