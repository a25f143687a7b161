/*
 * Lists the files under a workspace folder that match a glob, first through rg and, if that
 * attempt fails, through a walk of its own. glob_workspace locates the base folder once and hands
 * it to both. The error from the rg attempt becomes the reason shown when the walk finds nothing
 * either. An empty rg listing is a full answer and does not start the walk.
 */
#include "workspace/files/glob.hpp"

#include <fmt/format.h>

#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "workspace/files/result_path_filter.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;
using workspace::ToolResult;

namespace {

using WalkAnswer = Result<std::vector<std::string>>;

// The walk on its own thread, waited for at most `limit`; one left behind runs to its end and
// its answer is dropped.
ToolResult walk_within(const std::string& pattern, const WorkspaceFile& base,
                       const policies::mount::MountAllowlist& allowlist,
                       std::chrono::milliseconds limit, const std::string& reason) {
    auto promise = std::make_shared<std::promise<WalkAnswer>>();
    auto answer = promise->get_future();
    // After a timeout this function returns while the thread still runs, so the thread shares
    // ownership of the promise and has its own copies of the pattern, base and allowlist.
    // Capturing by reference would leave it reading dead objects.
    std::thread([promise, pattern, base, allowlist] {
        try {
            promise->set_value(collect_glob_results(pattern, base, allowlist));
        } catch (...) {
            // An exception that left the thread's function would terminate the process; it is
            // carried to the future instead and thrown again by get.
            promise->set_exception(std::current_exception());
        }
    }).detach();
    // A future taken from a promise does not block when destroyed, unlike one from std::async, so
    // returning here really leaves the walk behind.
    if (answer.wait_for(limit) != std::future_status::ready) {
        return {false, fmt::format("Glob timed out after {}ms", limit.count()), std::nullopt};
    }
    WalkAnswer paths;
    try {
        paths = answer.get();
    } catch (const std::exception& error) {
        return {false, fmt::format("Glob search failed: {}", error.what()), std::nullopt};
    }
    // A walk can fail in two ways: by throwing, caught above, or by returning an error, handled
    // here.
    if (!paths) {
        return {false, paths.error(), std::nullopt};
    }
    if (paths->empty()) {
        return {true, format_no_glob_matches(pattern, base.real, reason), std::nullopt};
    }
    return {true, join_lines(*paths), std::nullopt};
}

// The rg listing, or the reason to fall back.
std::expected<ToolResult, std::string>
list_with_rg(const GlobRequest& request, const WorkspaceFile& base,
             const policies::mount::MountAllowlist& allowlist, std::chrono::milliseconds limit) {
    // --files lists names instead of searching contents, and -uu includes hidden and ignored
    // files.
    const std::vector<std::string> arguments{"--files", "-uu", "-g", request.pattern};
    LineJoiner kept;
    ResultPathFilter filter(base.real, allowlist);
    // rg is ended once the limit is reached.
    const auto keep = [&](std::string_view line) {
        const std::string_view path = platform::text::trim_unicode_whitespace(line);
        // Blocked paths are dropped before they are counted, so they use up none of the result
        // limit.
        if (!path.empty() && !filter.blocked(path)) {
            kept.add(path);
        }
        // False asks for no more lines; it is first returned for the line that fills the last
        // place.
        return kept.count() < kGlobResultLimit;
    };
    // On failure this returns the error as the fallback reason, and lines gathered so far are
    // dropped rather than mixed with the walk's.
    TARN_CHECK(ripgrep_lines("glob", arguments, base, limit, keep));
    if (kept.count() == 0) {
        return ToolResult{true, format_no_glob_matches(request.pattern, base.real, std::nullopt),
                          std::nullopt};
    }
    return ToolResult{true, std::move(kept).text(), std::nullopt};
}

} // namespace

std::string format_no_glob_matches(const std::string& pattern, const fs::path& base,
                                   const std::optional<std::string>& reason) {
    std::string text =
        fmt::format("No files matched pattern '{}' from {}", pattern, path_text(base));
    if (reason) {
        text += fmt::format("\n\n[rg fallback: {}]", *reason);
    }
    return text;
}

ToolResult glob_workspace(const GlobRequest& request,
                          const policies::mount::MountAllowlist& allowlist, GlobLimits limits) {
    auto located =
        locate_in_workspace(request.cwd.value_or("."), request.workspace_root, allowlist, true,
                            policies::mount::PathKind::Directory, policies::mount::Reach::Read);
    if (!located) {
        return {false, located.error(), std::nullopt};
    }
    // Each way has its own limit: time spent on rg is not taken from the walk, so a call can last
    // about as long as both together.
    auto listed = list_with_rg(request, *located, allowlist, limits.rg);
    if (listed) {
        return std::move(*listed);
    }
    return walk_within(request.pattern, *located, allowlist, limits.walk, listed.error());
}

} // namespace tarn::workspace::files
