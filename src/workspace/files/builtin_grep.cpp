#include "workspace/files/builtin_grep.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "platform/fs/read_file.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"
#include "policies/mount/blocked.hpp"
#include "workspace/files/glob_pattern.hpp"
#include "workspace/files/grep.hpp"
#include "workspace/files/ripgrep.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;

namespace {

bool left_out_of_walk(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with('.') || name == "target" || name == "node_modules";
}

class Search {
public:
    Search(const fs::path& root, const RE2& expression, const std::optional<GlobComponent>& glob,
           const policies::mount::MountAllowlist& allowlist)
        : root_(root), expression_(expression), glob_(glob), allowlist_(allowlist) {}

    void walk(const fs::path& path, bool is_directory) {
        if (full() || left_out_of_walk(path)) {
            return;
        }
        if (!is_directory) {
            search_file(path);
            return;
        }
        std::error_code error;
        for (fs::directory_iterator entries(path, error), end; !error && entries != end;
             entries.increment(error)) {
            const auto type = entries->symlink_status(error).type();
            if (error) {
                error.clear();
                continue;
            }
            if (type == fs::file_type::directory || type == fs::file_type::regular) {
                walk(entries->path(), type == fs::file_type::directory);
            }
            if (full()) {
                return;
            }
        }
    }

    std::vector<std::string> take_results() { return std::move(results_); }

private:
    bool full() const { return results_.size() >= kGrepResultLimit; }

    void search_file(const fs::path& path) {
        const std::string text_path = path_text(path);
        if (policies::mount::is_path_blocked_by_policy(text_path, allowlist_)) {
            return;
        }
        if (glob_ && !glob_->matches(path_text(path.filename()))) {
            return;
        }
        auto content = platform::fs::read_file(path);
        if (!content || !platform::text::is_valid_utf8(*content)) {
            return;
        }
        const std::string shown = shown_path(path);
        std::size_t number = 0;
        for (const auto line : platform::text::split_lines(*content)) {
            ++number;
            if (full()) {
                return;
            }
            if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), expression_)) {
                results_.push_back(fmt::format("{}:{}:{}", shown, number, line));
            }
        }
    }

    std::string shown_path(const fs::path& path) const {
        const std::string text = path_text(path);
        const std::string root = path_text(root_);
        if (text == root) {
            return "";
        }
        if (text.starts_with(root + "/")) {
            return text.substr(root.size() + 1);
        }
        return text;
    }

    const fs::path& root_;
    const RE2& expression_;
    const std::optional<GlobComponent>& glob_;
    const policies::mount::MountAllowlist& allowlist_;
    std::vector<std::string> results_;
};

} // namespace

commands::tool_types::ToolResult builtin_grep(const fs::path& root, const std::string& pattern,
                                              const std::optional<std::string>& include_glob,
                                              bool case_insensitive, const std::string& reason,
                                              const policies::mount::MountAllowlist& allowlist) {
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 expression(case_insensitive ? "(?i)" + pattern : pattern, options);
    if (!expression.ok()) {
        return {false, fmt::format("Invalid regex pattern: {}", expression.error()), std::nullopt};
    }
    std::optional<GlobComponent> glob;
    if (include_glob) {
        if (auto compiled = GlobComponent::compile(*include_glob)) {
            glob = std::move(*compiled);
        }
    }
    Search search(root, expression, glob, allowlist);
    std::error_code error;
    const auto type = fs::symlink_status(root, error).type();
    if (!error && (type == fs::file_type::directory || type == fs::file_type::regular)) {
        search.walk(root, type == fs::file_type::directory);
    }
    const auto results = search.take_results();
    if (results.empty()) {
        return {true, format_no_grep_matches(root, reason), std::nullopt};
    }
    return {true, join_lines(results), std::nullopt};
}

} // namespace tarn::workspace::files
