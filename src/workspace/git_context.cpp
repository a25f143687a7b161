/*
 * Builds a short text summary of a folder's git state. workspace_git_summary checks the folder
 * against the current mount policy, then has build_git_summary run off the coroutine and waits for
 * its answer. An empty optional means there is nothing to show, while an exception from the
 * reading becomes an error, so callers can tell the two apart.
 */
#include "workspace/git_context.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/git/repository_state.hpp"
#include "platform/text/utf8.hpp"
#include "policies/mount/validation.hpp"

namespace tarn::workspace {

namespace {

constexpr std::size_t kListedChanges = 20;
constexpr std::size_t kRecentCommits = 5;

// Cuts only the end: the trimmed view's offset inside the text plus its length marks where to
// stop, so "  ab " gives "  ab". The result points into the given text and must not outlive it.
std::string_view trim_end(std::string_view text) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return {};
    }
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The count must not exceed the number of lines, as the indexing is unchecked; both callers keep
// to that.
std::string joined_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    return joined;
}

std::string changes_part(const std::vector<std::string>& changes) {
    std::vector<std::string> trimmed;
    const std::size_t listed = std::min(changes.size(), kListedChanges);
    for (std::size_t i = 0; i < listed; ++i) {
        trimmed.emplace_back(platform::text::trim_unicode_whitespace(changes[i]));
    }
    // The total counts every change while the list stops at the limit: 23 changes give "Changed
    // files (23) (+3 more):" above 20 lines.
    const std::string overflow = changes.size() > kListedChanges
                                     ? fmt::format(" (+{} more)", changes.size() - kListedChanges)
                                     : std::string();
    return fmt::format("Changed files ({}){}:\n{}", changes.size(), overflow,
                       joined_lines(trimmed, listed));
}

}  // namespace

std::optional<std::string> build_git_summary(const std::string& folder) {
    const auto state = platform::git::read_repository_state(folder, kRecentCommits);
    if (!state) {
        return std::nullopt;
    }
    std::string summary =
        fmt::format("Branch: {}", platform::text::replace_invalid_utf8(state->branch));
    summary += '\n';
    summary += state->changes.empty()
                   ? std::string("Working tree: clean (tracked files)")
                   : platform::text::replace_invalid_utf8(changes_part(state->changes));
    // Held in a named string because the trimmed log below is a view into it.
    const std::string commits =
        platform::text::replace_invalid_utf8(joined_lines(state->commits, state->commits.size()));
    if (const std::string_view log = trim_end(commits); !log.empty()) {
        summary += fmt::format("\nRecent commits:\n{}", log);
    }
    return summary;
}

boost::asio::awaitable<Result<std::optional<std::string>>>
workspace_git_summary(platform::runtime::Runtime& runtime,
                      const policies::mount::MountPolicyState& policy, std::string workspace_root) {
    const auto allowlist = policy.current_allowlist();
    auto folder = policies::mount::validate_path_in_workspace(".", workspace_root, allowlist, true,
                                                              policies::mount::PathKind::Directory);
    if (!folder) {
        // A refused folder counts as nothing to show, so the policy's reason is dropped here.
        co_return std::optional<std::string>();
    }
    const std::string canonical = std::move(*folder);
    std::optional<std::string> summary;
    std::optional<std::string> failure;
    try {
        // The lambda borrows the path, which lives in the coroutine's frame and so stays valid
        // while the call is suspended here.
        summary =
            co_await runtime.run_blocking([&canonical] { return build_git_summary(canonical); });
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        co_return fail(fmt::format("git summary task failed: {}", *failure));
    }
    co_return summary;
}

}  // namespace tarn::workspace
