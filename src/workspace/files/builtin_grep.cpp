/*
 * Searches a file or a folder tree for a regular expression without starting another program. The
 * pattern is compiled first, then visit decides what an opened entry is, walk opens each child
 * from its folder's descriptor and hands it back to visit, and search_file adds matching lines to
 * one shared list. The size of that list is the stop signal for the whole recursion. Entries that
 * cannot be opened or read are passed over, so only a bad pattern gives a failed answer.
 */
#include "workspace/files/builtin_grep.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <re2/re2.h>

#include <fmt/format.h>

#include <vector>

#include "platform/fs/beneath.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/fs/sorted_entries.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/kept_places.hpp"
#include "workspace/files/glob_pattern.hpp"
#include "workspace/files/grep.hpp"
#include "workspace/files/ripgrep.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;
using platform::fs::UniqueFd;

namespace {

// Looks at the last component only. Since visit does the asking, the starting path is tested as
// well as the entries below it.
bool left_out_of_walk(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with('.') || name == "target" || name == "node_modules";
}

// Opened for reading without waiting, so a FIFO met on the way cannot stall the search.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;

// Holds references to the root, expression, glob and allowlist, so they must outlive it. It serves
// one search, as take_results moves the list out.
class Search {
public:
    Search(const fs::path& root, const RE2& expression, const std::optional<GlobComponent>& glob,
           const policies::mount::MountAllowlist& allowlist)
        : root_(root), expression_(expression), glob_(glob), allowlist_(allowlist), kept_(root) {}

    // `opened` is what `path` named when it was opened; only a folder or a regular file is read.
    // No link is followed, so `path` is where it really leads.
    void visit(const UniqueFd& opened, const fs::path& path) {
        if (full() || left_out_of_walk(path) || kept_.withholds(path.native())) {
            return;
        }
        // Asks the descriptor, not the path, so the type belongs to what was really opened even if
        // the name has since changed hands.
        struct stat info {};
        if (::fstat(opened.get(), &info) != 0) {
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            walk(opened, path);
        } else if (S_ISREG(info.st_mode) && !skipped(path)) {
            search_file(opened, path);
        }
    }

    std::vector<std::string> take_results() { return std::move(results_); }

private:
    void walk(const UniqueFd& folder, const fs::path& path) {
        for (const auto& entry : platform::fs::entries_at(folder.get())) {
            if (full()) {
                return;
            }
            // Leaves out links, sockets and the like before anything is opened; visit checks the
            // type again on the descriptor.
            if (entry.type != fs::file_type::directory && entry.type != fs::file_type::regular) {
                continue;
            }
            // Beneath the folder's descriptor: an entry swapped for a link since it was listed
            // fails to open.
            if (auto opened = platform::fs::open_beneath(folder.get(), entry.name, kReadFlags)) {
                // The path grows in step with the descriptors but is used only for names and
                // policy checks. Each folder's descriptor stays open until its subtree is done.
                visit(*opened, path / entry.name);
            }
        }
    }

    bool full() const { return results_.size() >= kGrepResultLimit; }

    // A file the policy blocks or the include glob does not name.
    bool skipped(const fs::path& path) const {
        if (policies::mount::is_path_blocked_by_policy(path_text(path), allowlist_)) {
            return true;
        }
        // Only the file name is matched, without its folders; with no glob, no name is left out.
        return glob_ && !glob_->matches(path_text(path.filename()));
    }

    void search_file(const UniqueFd& file, const fs::path& path) {
        auto content = platform::fs::read_descriptor(file.get());
        // A file with any invalid UTF-8 is skipped whole, which leaves out most binary files and
        // keeps the results valid text.
        if (!content || !platform::text::is_valid_utf8(*content)) {
            return;
        }
        const std::string shown = shown_path(path);
        std::size_t number = 0;
        for (const auto line : platform::text::split_lines(*content)) {
            ++number;
            // Checked for each line, so the limit can fall in the middle of a file.
            if (full()) {
                return;
            }
            // A match anywhere in the line counts. Lines are tested one at a time, so a pattern
            // cannot span two of them.
            if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), expression_)) {
                results_.push_back(fmt::format("{}:{}:{}", shown, number, line));
            }
        }
    }

    // With root "/w/src", "/w/src/a/b.cpp" becomes "a/b.cpp". The added slash keeps "/w/src2/x"
    // from passing as a path below the root. When the root is itself the file, the name is empty
    // and a result reads ":12:text".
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
    const policies::mount::KeptPlaces kept_;
    std::vector<std::string> results_;
};

} // namespace

workspace::ToolResult builtin_grep(const WorkspaceFile& root, const std::string& pattern,
                                   const std::optional<std::string>& include_glob,
                                   bool case_insensitive, const std::string& reason,
                                   const policies::mount::MountAllowlist& allowlist) {
    RE2::Options options;
    options.set_log_errors(false);
    // The prefix sets the flag for the whole pattern, alternatives included: "foo|bar" becomes
    // "(?i)foo|bar". Logging is off because the error text goes into the answer.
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
    Search search(root.real, expression, glob, allowlist);
    // The root is opened by its relative path beneath the workspace descriptor; root.real serves
    // for names and policy checks.
    if (auto opened = platform::fs::open_beneath(root.root.fd(), root.relative, kReadFlags)) {
        search.visit(*opened, root.real);
    }
    const auto results = search.take_results();
    if (results.empty()) {
        return {true, format_no_grep_matches(root.real, reason), std::nullopt};
    }
    return {true, join_lines(results), std::nullopt};
}

} // namespace tarn::workspace::files
