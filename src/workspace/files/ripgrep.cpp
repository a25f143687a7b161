#include "workspace/files/ripgrep.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/program_path.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "platform/sandbox/confined_worker.hpp"
#include "platform/sandbox/landlock.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;
namespace process = platform::process;
namespace sandbox = platform::sandbox;

namespace {

// What rg may read when confined, each where it really is: the workspace, its own program and
// what the loader needs to start it. Nothing else, so no link inside the workspace leads it out.
// The workspace is granted by the path the call's root was opened by, which held no link then; rg
// starts in the folder the call opened. Its namespace shows these alone, which starts it sooner.
sandbox::Confinement rg_confinement(const fs::path& workspace_root, const fs::path& program) {
    sandbox::Confinement confinement;
    confinement.shows_grants_only = true;
    const auto grant = [&](const fs::path& path) {
        if (auto real = policies::mount::canonical_existing(path)) {
            confinement.grants.push_back({std::move(*real), sandbox::Access::Read});
        }
    };
    grant(workspace_root);
    // find_program answers where the program really is.
    confinement.grants.push_back({program, sandbox::Access::Read});
    for (auto& system : sandbox::system_program_grants()) {
        confinement.grants.push_back(std::move(system));
    }
    grant("/dev/null");
    return confinement;
}

// How an rg started on this host (not through a sandbox's host bridge) is confined: it then runs
// the program PATH leads to. None inside a sandbox or when rg is missing (its start then fails as
// usual).
Result<std::optional<sandbox::ConfinedLaunch>> confine_rg(process::HostCommand& command,
                                                          const platform::fs::CallRoot& root) {
    if (process::host_exec::inside_flatpak()) {
        return std::optional<sandbox::ConfinedLaunch>();
    }
    const auto program = process::find_program(command.program);
    if (!program) {
        return std::optional<sandbox::ConfinedLaunch>();
    }
    TARN_TRY(launch,
             sandbox::prepare_confined_launch(rg_confinement(root.path(), *program), std::nullopt));
    command.program = program->string();
    return std::optional<sandbox::ConfinedLaunch>(std::move(launch));
}

// rg started for this run alone.
Result<std::optional<process::ProgramExit>>
run_started(process::HostCommand& command, const std::optional<sandbox::ConfinedLaunch>& launch,
            const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
            process::OutputReader reader) {
    if (launch) {
        launch->wrap(command);
    }
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.streams = process::Streams::Capture;
    return reader ? process::run_program_within(command, limit, process::PastLimit::LeaveRunning,
                                                std::move(reader))
                  : process::run_program_within(command, limit);
}

} // namespace

Result<process::ProgramExit> try_run_ripgrep(const std::vector<std::string>& arguments,
                                             const WorkspaceFile& directory,
                                             std::chrono::milliseconds limit,
                                             process::OutputReader reader) {
    const std::string shown = path_text(directory.real);
    auto folder =
        platform::fs::open_beneath(directory.root.fd(), directory.relative, O_PATH | O_DIRECTORY);
    if (!folder) {
        return fail(
            fmt::format("Could not run ripgrep in {}: {}", shown, folder.error().message()));
    }
    auto command = process::host_exec::async_host_command_in_dir("rg", directory.real);
    command.working_directory_fd = folder->get();
    const auto launch = confine_rg(command, directory.root);
    if (!launch) {
        return fail(fmt::format("Could not run ripgrep in {}: {}", shown, launch.error()));
    }
    auto run =
        *launch && sandbox::can_keep_worker(**launch)
            ? sandbox::run_in_worker(directory.root.path().string(), directory.root.fd(), **launch,
                                     command.program, arguments, folder->get(), limit, reader)
            : run_started(command, *launch, arguments, limit, std::move(reader));
    if (!run) {
        return fail(fmt::format("Could not run ripgrep in {}: {}", shown, run.error()));
    }
    if (!*run) {
        return fail(fmt::format("Ripgrep timed out after {}ms in {}", limit.count(), shown));
    }
    // Its status 1 would read as "nothing found".
    if (const auto refused = *launch ? (*launch)->start_failure(**run) : std::nullopt) {
        return fail(fmt::format("Could not run ripgrep in {}: {}", shown, *refused));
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
    LineJoiner joined;
    for (const std::string& line : lines) {
        joined.add(line);
    }
    return std::move(joined).text();
}

std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

} // namespace tarn::workspace::files
