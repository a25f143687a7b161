#include "workspace/files/ripgrep.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/program_path.hpp"
#include "platform/sandbox/landlock.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;
namespace process = platform::process;
namespace sandbox = platform::sandbox;

namespace {

// What rg may read when confined: the workspace, its own program and what the loader needs to
// start it. Nothing else, so no link inside the workspace leads it out.
sandbox::Confinement rg_confinement(const fs::path& workspace_root, const fs::path& program) {
    sandbox::Confinement confinement;
    for (const fs::path& path :
         {workspace_root, program, fs::path("/usr"), fs::path("/lib"), fs::path("/lib64"),
          fs::path("/etc/ld.so.cache"), fs::path("/dev/null")}) {
        confinement.grants.push_back({path, sandbox::Access::Read});
    }
    return confinement;
}

// The rules for an rg started on this host (not through a sandbox's host bridge), which then
// runs the program PATH leads to; none where the kernel has no Landlock or rg is missing (its
// start then fails as usual).
Result<std::optional<sandbox::LandlockRuleset>> confine_rg(process::HostCommand& command,
                                                           const fs::path& workspace_root) {
    if (process::host_exec::inside_flatpak() || sandbox::landlock_abi() == 0) {
        return std::optional<sandbox::LandlockRuleset>();
    }
    const auto program = process::find_program(command.program);
    if (!program) {
        return std::optional<sandbox::LandlockRuleset>();
    }
    TARN_TRY(rules, sandbox::LandlockRuleset::build(rg_confinement(workspace_root, *program)));
    command.program = program->string();
    return std::optional<sandbox::LandlockRuleset>(std::move(rules));
}

// Whether a relative folder text has a "." or ".." among its parts.
bool has_dot_part(std::string_view folder) {
    while (!folder.empty()) {
        const std::size_t end = folder.find('/');
        const std::string_view part = folder.substr(0, end);
        if (part == "." || part == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        folder.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

Result<process::ProgramExit> try_run_ripgrep(const std::vector<std::string>& arguments,
                                             const WorkspaceFile& directory,
                                             std::chrono::milliseconds limit,
                                             process::OutputReader reader) {
    const std::string shown = path_text(directory.real);
    auto folder =
        platform::fs::open_beneath(directory.root, directory.relative, O_PATH | O_DIRECTORY);
    if (!folder) {
        return fail(
            fmt::format("Could not run ripgrep in {}: {}", shown, folder.error().message()));
    }
    auto command = process::host_exec::async_host_command_in_dir("rg", directory.real);
    command.working_directory_fd = folder->get();
    auto rules = confine_rg(command, directory.root);
    if (!rules) {
        return fail(fmt::format("Could not run ripgrep in {}: {}", shown, rules.error()));
    }
    command.confinement = *rules ? &**rules : nullptr;
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.streams = process::Streams::Capture;
    auto run = reader ? process::run_program_within(
                            command, limit, process::PastLimit::LeaveRunning, std::move(reader))
                      : process::run_program_within(command, limit);
    if (!run) {
        return fail(fmt::format("Could not run ripgrep in {}: {}", shown, run.error()));
    }
    if (!*run) {
        return fail(fmt::format("Ripgrep timed out after {}ms in {}", limit.count(), shown));
    }
    return std::move(**run);
}

std::string format_rg_failure(std::string_view mode, const fs::path& directory,
                              const process::ProgramExit& exit) {
    const std::string error_text = platform::text::replace_invalid_utf8(exit.standard_error);
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(error_text);
    const std::string status =
        exit.exit_code ? std::to_string(*exit.exit_code) : std::string("terminated by signal");
    if (trimmed.empty()) {
        return fmt::format("rg {} failed in {} with status {}", mode, path_text(directory), status);
    }
    return fmt::format("rg {} failed in {} with status {}: {}", mode, path_text(directory), status,
                       trimmed);
}

Status ripgrep_lines(std::string_view mode, const std::vector<std::string>& arguments,
                     const WorkspaceFile& directory, std::chrono::milliseconds limit,
                     const std::function<bool(std::string_view)>& take) {
    platform::text::LineSplitter splitter;
    // A line cut into pieces holds no invalid sequence across its feed, so replacing line by line
    // gives what replacing the whole output would.
    const auto take_text = [&take](std::string_view line) {
        if (platform::text::is_valid_utf8(line)) {
            return take(line);
        }
        return take(platform::text::replace_invalid_utf8(line));
    };
    const auto read = [&](std::string_view piece) { return splitter.add(piece, take_text); };
    TARN_TRY(run, try_run_ripgrep(arguments, directory, limit, read));
    if (run.stopped_early) {
        return {};
    }
    if (run.exit_code != 0 && run.exit_code != 1) {
        return fail(format_rg_failure(mode, directory.real, run));
    }
    splitter.finish(take_text);
    return {};
}

std::vector<std::string> rg_grep_options() {
    return {"--line-number",
            "--with-filename",
            "--color",
            "never",
            "--no-heading",
            "-g",
            "!**/node_modules/**",
            "-g",
            "!**/target/**"};
}

bool is_result_path_blocked(const fs::path& directory, std::string_view printed,
                            const policies::mount::MountAllowlist& allowlist) {
    return ResultPathFilter(directory, allowlist).blocked(printed);
}

bool ResultPathFilter::blocked(std::string_view printed) {
    if (const auto known = verdicts_.find(printed); known != verdicts_.end()) {
        return known->second;
    }
    const bool verdict = policies::mount::is_path_blocked_by_policy(
        joined_text(directory_, printed), real_path(printed), patterns_);
    verdicts_.emplace(printed, verdict);
    return verdict;
}

// Texts are joined as std::filesystem::path joins them, without taking them apart into parts.
std::string ResultPathFilter::joined_text(std::string_view folder, std::string_view name) {
    if (name.starts_with('/')) {
        return std::string(name);
    }
    std::string text;
    text.reserve(folder.size() + 1 + name.size());
    text = folder;
    if (!text.empty() && !text.ends_with('/')) {
        text += '/';
    }
    text += name;
    return text;
}

std::optional<std::string> ResultPathFilter::in_full(std::string_view printed) const {
    auto real =
        policies::mount::canonicalize_with_missing_tail(fs::path(joined_text(directory_, printed)));
    return real ? std::optional<std::string>(real->native()) : std::nullopt;
}

std::optional<std::string> ResultPathFilter::real_path(std::string_view printed) {
    const std::size_t slash = printed.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? printed : printed.substr(slash + 1);
    // Only a plain last name below a plain folder takes the short way; anything else, and a last
    // name that is a link, is resolved in full.
    if (printed.starts_with('/') || name.empty() || name == "." || name == ".." ||
        name.find('\0') != std::string_view::npos || !platform::text::is_valid_utf8(name)) {
        return in_full(printed);
    }
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : printed.substr(0, slash);
    if (has_dot_part(parent)) {
        return in_full(printed);
    }
    const auto& folder = real_folder(parent);
    if (!folder) {
        return in_full(printed);
    }
    auto below = plain_name_below(*folder, name);
    return below ? std::move(below) : in_full(printed);
}

const std::optional<std::string>& ResultPathFilter::real_folder(std::string_view folder) {
    if (const auto found = real_folders_.find(folder); found != real_folders_.end()) {
        return found->second;
    }
    std::optional<std::string> real;
    const std::size_t slash = folder.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    if (!name.empty()) {
        const auto& above = real_folder(slash == std::string_view::npos ? std::string_view()
                                                                        : folder.substr(0, slash));
        if (above) {
            real = plain_name_below(*above, name);
        }
    }
    if (!real) {
        real = in_full(folder);
    }
    // References to the map's elements stay valid as it grows.
    return real_folders_.emplace(folder, std::move(real)).first->second;
}

int ResultPathFilter::folder_fd(const std::string& real_folder) {
    for (const OpenFolder& open : open_folders_) {
        if (open.fd.valid() && open.path == real_folder) {
            return open.fd.get();
        }
    }
    // The folder is resolved and holds no link, so opening it walks what the full path would.
    platform::fs::UniqueFd fd(
        ::open(real_folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return -1;
    }
    OpenFolder& slot = open_folders_[next_open_folder_];
    next_open_folder_ = (next_open_folder_ + 1) % open_folders_.size();
    slot = {real_folder, std::move(fd)};
    return slot.fd.get();
}

int ResultPathFilter::lstat_below(const std::string& real_folder, const std::string& candidate,
                                  struct stat& info) {
    const int folder = folder_fd(real_folder);
    if (folder < 0) {
        return ::lstat(candidate.c_str(), &info);
    }
    // The candidate ends with the name, so its tail is the name's C string.
    const std::size_t name_at = candidate.rfind('/') + 1;
    return ::fstatat(folder, candidate.c_str() + name_at, &info, AT_SYMLINK_NOFOLLOW);
}

std::optional<std::string> ResultPathFilter::plain_name_below(const std::string& real_folder,
                                                              std::string_view name) {
    std::string candidate = joined_text(real_folder, name);
    struct stat info {};
    if (lstat_below(real_folder, candidate, info) == 0) {
        return S_ISLNK(info.st_mode) ? std::nullopt
                                     : std::optional<std::string>(std::move(candidate));
    }
    // A missing name is kept as written, as the full walk keeps it.
    return errno == ENOENT || errno == ENOTDIR ? std::optional<std::string>(std::move(candidate))
                                               : std::nullopt;
}

std::optional<RgMatchLine> split_rg_match_line(std::string_view line) {
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    return RgMatchLine{line.substr(0, first), line.substr(first + 1, second - first - 1),
                       line.substr(second + 1)};
}

std::string format_no_grep_matches(const fs::path& root, const std::optional<std::string>& reason) {
    std::string text = fmt::format("No matches found in {}", path_text(root));
    if (reason) {
        text += fmt::format("\n\n[rg fallback: {}]", *reason);
    }
    return text;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    return joined;
}

std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

} // namespace tarn::workspace::files
