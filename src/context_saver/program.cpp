/*
 * Starts the external program as a child process and turns its captured output into counters, a
 * piece of text or a yes/no answer. run_context_saver builds and starts the command for both the
 * stats query and the ls probe, which put their own prefix on its errors. The compatibility check
 * sits on top: it creates a temporary folder, seeds it with a marker file, prepares one
 * confinement and compares the listings of two probe runs. The folder must exist before the
 * confinement is prepared, because its path is resolved on disk.
 */
#include "context_saver/program.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "context_saver/rewrite.hpp"
#include "platform/fs/removed_at_end.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::context_saver::program {

namespace {

// Repairs the encoding first so that trimming works on valid UTF-8, and returns an owning string
// because the repaired text is only a temporary.
std::string trimmed_text(std::string_view bytes) {
    return std::string(
        platform::text::trim_unicode_whitespace(platform::text::replace_invalid_utf8(bytes)));
}

// A fresh random UUID as 32 lower-case hexadecimal digits.
std::string uuid_digits() {
    std::string uuid = platform::random::new_uuid_v4();
    std::erase(uuid, '-');
    return uuid;
}

// The probe folder for reading and writing and the program for reading, nothing else of the
// agent's or the application's; none inside a Flatpak sandbox, where the program runs on the host.
Result<std::optional<shell_sessions::HostProgramConfinement>>
probe_confinement(const Program& program, const std::filesystem::path& probe_dir) {
    if (platform::process::host_exec::inside_flatpak()) {
        return std::nullopt;
    }
    // Two separate codes are needed: a successful canonical() call clears the code it is given, so
    // with a shared one the second call could erase the failure of the first.
    std::error_code probe_error;
    std::error_code binary_error;
    // canonical() resolves symbolic links and fails for a path that does not exist, so the roots
    // granted below are real locations and a missing program is reported here, before any run.
    auto real_probe_dir = std::filesystem::canonical(probe_dir, probe_error);
    auto real_binary = std::filesystem::canonical(program.binary, binary_error);
    if (probe_error || binary_error) {
        return fail(fmt::format("Failed to prepare Context Saver ls probe: {}",
                                (probe_error ? probe_error : binary_error).message()));
    }
    auto confined = shell_sessions::confine_host_program(
        {{std::move(real_probe_dir), platform::sandbox::Access::ReadWrite},
         {std::move(real_binary), platform::sandbox::Access::Read}});
    if (!confined) {
        return fail(fmt::format("Failed to prepare Context Saver ls probe: {}", confined.error()));
    }
    return std::optional(std::move(*confined));
}

} // namespace

Result<platform::process::ProgramExit>
run_context_saver(const Program& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& database,
                  const std::optional<std::filesystem::path>& working_directory,
                  const shell_sessions::HostProgramConfinement* confinement) {
    using namespace platform::process;
    HostCommand run =
        host_exec::async_host_command_in_dir(program.binary.native(), working_directory);
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.streams = Streams::Capture;
    run.environment = rewrite::helper_env_vars(database);
    // Wrapping comes last, once arguments, streams and environment are set, so the confinement
    // receives the complete command.
    if (confinement != nullptr) {
        confinement->wrap(run);
    }
    // There are two layers of failure: a run that could not be carried out returns from the macro,
    // while an empty exit means the limit passed and the program was killed. With the default
    // limit of 30 s the text is "timed out after 30000 ms". A non-zero exit status is neither, and
    // is left to the caller.
    TARN_TRY(exit, run_program_within(run, program.time_limit, PastLimit::Kill));
    if (!exit) {
        return fail(fmt::format("timed out after {} ms", program.time_limit.count()));
    }
    return std::move(*exit);
}

Result<GainExportSummary> query_gain_summary(const Program& program,
                                             const std::filesystem::path& database) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is missing still counts as an
    // existing database and the program is run on it.
    if (!std::filesystem::exists(std::filesystem::symlink_status(database, error))) {
        return GainExportSummary{};
    }
    auto exit = run_context_saver(program, {"gain", "--format", "json"}, database);
    if (!exit) {
        return fail(fmt::format("Failed to read Context Saver stats: {}", exit.error()));
    }
    if (exit->success()) {
        return rewrite::parse_gain_summary_json(
            platform::text::replace_invalid_utf8(exit->standard_output));
    }
    // The program ran but reported failure, so its own words become the error; the fixed text
    // stands in when it printed nothing but white space.
    std::string message = trimmed_text(exit->standard_error);
    if (message.empty()) {
        return fail("Context Saver stats command failed.");
    }
    return fail(std::move(message));
}

Result<std::string>
run_context_saver_probe_command(const Program& program, const std::filesystem::path& probe_dir,
                                const std::optional<std::filesystem::path>& ls_program,
                                std::string_view command,
                                const shell_sessions::HostProgramConfinement* confinement) {
    // The words are passed on as separate arguments and no shell reads them. For example, "command
    // ls -la src" without an ls program becomes the arguments "ls", "-la", "src".
    auto ls_arguments = rewrite::parse_context_saver_ls_args(command);
    if (!ls_arguments) {
        return fail("Context Saver ls probe only supports plain argv-style ls commands.");
    }
    std::vector<std::string> arguments{
        ls_program ? platform::text::replace_invalid_utf8(ls_program->native()) : "ls"};
    arguments.insert(arguments.end(), ls_arguments->begin(), ls_arguments->end());
    // The history database lies in the probe folder too, which keeps the probe's counters out of
    // the real history. The folder is also the working directory, so an ls without a path lists
    // it.
    auto exit =
        run_context_saver(program, arguments, probe_dir / "probe.db", probe_dir, confinement);
    if (!exit) {
        return fail(fmt::format("Failed to run Context Saver ls probe: {}", exit.error()));
    }
    return trimmed_text(exit->standard_output);
}

Result<bool> needs_context_saver_ls_binary_compat(const Program& program,
                                                  const std::filesystem::path& ls_program,
                                                  std::string_view command) {
    // Tested before anything is created, so a command that cannot be probed costs neither a folder
    // nor a run.
    if (!rewrite::parse_context_saver_ls_args(command)) {
        return false;
    }
    const auto probe_dir = std::filesystem::temp_directory_path() /
                           fmt::format("context-saver-ls-probe-{}", uuid_digits());
    std::error_code error;
    std::filesystem::create_directories(probe_dir, error);
    if (error) {
        return fail(fmt::format("Failed to prepare Context Saver ls probe: {}", error.message()));
    }
    // Stands before the later steps that can fail, so each early return from here on, those inside
    // TARN_TRY included, also removes the folder.
    const platform::fs::RemovedAtEnd remove_on_exit{{probe_dir}};
    std::ofstream marker(probe_dir / std::string(rewrite::kProbeEntryName), std::ios::binary);
    // The explicit flush pushes the buffered bytes out, so a write error such as a full disk shows
    // up here instead of going unnoticed when the stream is closed.
    if (!(marker << "probe") || !marker.flush()) {
        return fail(fmt::format("Failed to seed Context Saver ls probe: {}",
                                std::generic_category().message(errno)));
    }
    marker.close();
    TARN_TRY(confinement, probe_confinement(program, probe_dir));
    // Null stands for an unconfined run. The pointer refers to the local value above, which
    // outlives both runs.
    const auto* confined = confinement ? &*confinement : nullptr;
    TARN_TRY(plain,
             run_context_saver_probe_command(program, probe_dir, std::nullopt, command, confined));
    TARN_TRY(with_program,
             run_context_saver_probe_command(program, probe_dir, ls_program, command, confined));
    // Both halves must hold. If the default ls already lists the marker, no other binary is
    // needed; if neither run lists it, as when the command names another folder, switching would
    // not help. Only hidden first and listed second gives true.
    return !rewrite::output_contains_probe_entry(plain, rewrite::kProbeEntryName) &&
           rewrite::output_contains_probe_entry(with_program, rewrite::kProbeEntryName);
}

} // namespace tarn::context_saver::program
