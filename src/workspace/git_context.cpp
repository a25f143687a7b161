#include "workspace/git_context.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "policies/mount/validation.hpp"

namespace tarn::workspace {

namespace {

namespace process = platform::process;

constexpr std::size_t kListedChanges = 20;

constexpr std::array<std::string_view, 4> kStatusArguments = {"status", "--porcelain=v1",
                                                              "--branch", "-uno"};
constexpr std::array<std::string_view, 4> kLogArguments = {"log", "-n", "5",
                                                           "--pretty=format:%h %s"};

std::string_view trim_end(std::string_view text) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return {};
    }
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Split at line feeds; a carriage return before one belongs to the line break.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (end < text.size() && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string_view without_branch_markers(std::string_view line) {
    while (line.starts_with("## ")) {
        line.remove_prefix(3);
    }
    return line;
}

std::string changes_part(const std::vector<std::string_view>& changes) {
    const std::size_t listed = std::min(changes.size(), kListedChanges);
    std::string joined;
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += platform::text::trim_unicode_whitespace(changes[i]);
    }
    const std::string overflow = changes.size() > kListedChanges
                                     ? fmt::format(" (+{} more)", changes.size() - kListedChanges)
                                     : std::string();
    return fmt::format("Changed files ({}){}:\n{}", changes.size(), overflow, joined);
}

}  // namespace

std::optional<std::string> run_git(const std::string& folder,
                                   const std::array<std::string_view, 4>& arguments) {
    auto run = process::host_exec::async_host_command("git");
    run.streams = process::Streams::Capture;
    run.arguments.insert(run.arguments.end(), {"-C", folder});
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    auto exit = process::run_program(run);
    if (!exit || !exit->success()) {
        return std::nullopt;
    }
    const std::string text = platform::text::replace_invalid_utf8(exit->standard_output);
    const std::string_view trimmed = trim_end(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::optional<std::string> build_git_summary(const std::string& folder) {
    const auto status = run_git(folder, kStatusArguments);
    if (!status) {
        return std::nullopt;
    }
    const auto lines = split_lines(*status);
    std::string summary = fmt::format("Branch: {}", without_branch_markers(lines.front()));
    const std::vector<std::string_view> changes(lines.begin() + 1, lines.end());
    summary += '\n';
    summary += changes.empty() ? std::string("Working tree: clean (tracked files)")
                               : changes_part(changes);
    if (const auto log = run_git(folder, kLogArguments)) {
        summary += fmt::format("\nRecent commits:\n{}", *log);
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
        co_return std::optional<std::string>();
    }
    const std::string canonical = std::move(*folder);
    std::optional<std::string> summary;
    std::optional<std::string> failure;
    try {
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
