#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process/run_program.hpp"
#include "platform/result.hpp"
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

// Lines joined with "\n" as they are added, without keeping each one apart.
class LineJoiner {
public:
    void add(std::string_view line) {
        if (count_ > 0) {
            text_ += '\n';
        }
        text_ += line;
        ++count_;
    }
    std::size_t count() const { return count_; }
    std::string text() && { return std::move(text_); }

private:
    std::string text_;
    std::size_t count_ = 0;
};

// The lines joined with "\n".
std::string join_lines(const std::vector<std::string>& lines);

// Rendered as text with invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

} // namespace tarn::workspace::files
