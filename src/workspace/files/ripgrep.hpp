#pragma once

#include <sys/stat.h>

#include <array>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/process/run_program.hpp"
#include "platform/result.hpp"
#include "platform/text/text_map.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/mount/blocked.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

// How long one rg run is waited for.
inline constexpr std::chrono::milliseconds kRipgrepLimit{15000};

// Runs rg on the host in the admitted folder `directory` with both output streams captured. The
// folder is opened beneath the workspace root and rg starts in that very folder, so a link swapped
// in for it after the check is never entered. With a reader, standard output goes to it and rg is
// ended once the reader has read enough. The error is the reason the run is of no use:
// "Could not run ripgrep in {}: {}" (the folder's path) or "Ripgrep timed out after {}ms in {}"
// (the process is then left running, no longer waited for).
Result<platform::process::ProgramExit>
try_run_ripgrep(const std::vector<std::string>& arguments, const WorkspaceFile& directory,
                std::chrono::milliseconds limit = kRipgrepLimit,
                platform::process::OutputReader reader = nullptr);

// "rg {mode} failed in {dir} with status {code}: {stderr}" (no ": …" when stderr is blank);
// the status is "terminated by signal" for a signal.
std::string format_rg_failure(std::string_view mode, const std::filesystem::path& directory,
                              const platform::process::ProgramExit& exit);

// The options every grep run gives rg before its own: numbered lines with their file names, no
// colour or headings, node_modules and target folders left out.
std::vector<std::string> rg_grep_options();

// Hands `take` the lines rg prints, as UTF-8 with invalid bytes replaced, until it answers false
// (rg is then ended); run as try_run_ripgrep runs it. A status other than 0 (found) or 1 (none) of
// a run not ended so fails with format_rg_failure's text for `mode`.
Status ripgrep_lines(std::string_view mode, const std::vector<std::string>& arguments,
                     const WorkspaceFile& directory, std::chrono::milliseconds limit,
                     const std::function<bool(std::string_view)>& take);

// Whether a path rg printed, taken in `directory`, is blocked by the mount policy.
bool is_result_path_blocked(const std::filesystem::path& directory, std::string_view printed,
                            const policies::mount::MountAllowlist& allowlist);

// is_result_path_blocked for the many paths one rg run prints in `directory`, with the same
// verdicts: a path printed again is not checked again, and the folders on the way are resolved
// once each from the folder above, so a path costs one lstat of its last name, taken through a
// descriptor of its folder (a link there is resolved in full); the blocked patterns are prepared
// once.
class ResultPathFilter {
public:
    ResultPathFilter(const std::filesystem::path& directory,
                     const policies::mount::MountAllowlist& allowlist)
        : directory_(directory.native()), patterns_(allowlist.blocked_patterns) {}

    bool blocked(std::string_view printed);

private:
    // What canonicalize_with_missing_tail answers for the printed path in `directory_`.
    std::optional<std::string> real_path(std::string_view printed);
    // The same for a folder named by a relative text without "." or ".." parts: its parent's,
    // then its own name, so that a new folder costs one lstat.
    const std::optional<std::string>& real_folder(std::string_view folder);
    // `name` below a resolved folder while it is no link (a missing one is kept as written);
    // none where it must be resolved in full.
    std::optional<std::string> plain_name_below(const std::string& real_folder,
                                                std::string_view name);
    // lstat of `candidate`, a plain name joined to `real_folder`, through a descriptor of the
    // folder: rg's threads print the files of a few folders in turns.
    int lstat_below(const std::string& real_folder, const std::string& candidate,
                    struct stat& info);
    // A descriptor of the resolved folder, kept among the last few opened; -1 when it cannot
    // be opened.
    int folder_fd(const std::string& real_folder);
    std::optional<std::string> in_full(std::string_view printed) const;
    static std::string joined_text(std::string_view folder, std::string_view name);

    std::string directory_;
    policies::mount::BlockedPatterns patterns_;
    // Looked up by the printed text without copying it.
    platform::text::TextMap<bool> verdicts_;
    platform::text::TextMap<std::optional<std::string>> real_folders_;
    struct OpenFolder {
        std::string path;
        platform::fs::UniqueFd fd;
    };
    std::array<OpenFolder, 16> open_folders_;
    std::size_t next_open_folder_ = 0;
};

struct RgMatchLine {
    std::string_view file;
    std::string_view line_number;
    std::string_view text;
};

// Splits "file:line:text" at its first two ":".
std::optional<RgMatchLine> split_rg_match_line(std::string_view line);

// "No matches found in {}", with "\n\n[rg fallback: {}]" when a reason is given.
std::string format_no_grep_matches(const std::filesystem::path& root,
                                   const std::optional<std::string>& reason);

// The lines joined with "\n".
std::string join_lines(const std::vector<std::string>& lines);

// Rendered as text with invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

} // namespace tarn::workspace::files
