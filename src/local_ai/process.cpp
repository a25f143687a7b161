/*
 * Finds the processes of a managed runtime by reading the process table, and stops them. Both the
 * running check and the termination first list the pids whose command is the executable, then
 * compare the recorded pid with that list and drop the pid file when it is not in it. The list
 * decides what is running and what gets a signal; the file is never a source of pids to kill.
 * Since ps and kill are blocking programs, each run goes through the runtime's blocking pool while
 * the coroutine waits.
 */
#include "local_ai/process.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "local_ai/pid_file.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
using platform::runtime::Runtime;

// The error_code overload keeps a failed removal from throwing; the result is dropped, so calling
// this without a file is harmless.
void remove_pid_file(LocalAIProviderType kind) {
    std::error_code error;
    std::filesystem::remove(managed_pid_path(kind), error);
}

bool contains(const std::vector<std::uint32_t>& pids, std::uint32_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

std::string_view skip_blanks(std::string_view text) {
    // For text that is all blanks or empty the search gives npos, and min turns that into the full
    // length, so the result is an empty view.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return text;
}

// The command that `flatpak-spawn --host [--options…]` runs on the host, as the rest of the
// line; the command itself when it is not such a launch.
std::string_view launched_command(std::string_view command) {
    const auto blank = command.find_first_of(" \t");
    const std::string_view program = command.substr(0, blank);
    if (program != "flatpak-spawn" && !program.ends_with("/flatpak-spawn")) {
        return command;
    }
    std::string_view rest = skip_blanks(command.substr(program.size()));
    bool host = false;
    // Consumes the options one word at a time. For "flatpak-spawn --host --env=A=1 /opt/srv serve"
    // it passes over both options, notes --host, and leaves "/opt/srv serve". Without --host the
    // program would run inside the sandbox, so the line is then returned unchanged and does not
    // match the path.
    while (rest.starts_with("--")) {
        const std::string_view option = rest.substr(0, rest.find_first_of(" \t"));
        host = host || option == "--host";
        rest = skip_blanks(rest.substr(option.size()));
    }
    return host ? rest : command;
}

} // namespace

std::vector<std::uint32_t> pids_running_executable(std::string_view ps_output,
                                                   std::string_view executable) {
    std::vector<std::uint32_t> pids;
    for (std::string_view line : platform::text::split_lines(ps_output)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(start);
        const auto blank = line.find_first_of(" \t");
        const auto pid = parse_managed_pid(line.substr(0, blank));
        // A line holding only a pid has no command to compare, and the substr(blank) below would
        // throw on npos.
        if (!pid || blank == std::string_view::npos) {
            continue;
        }
        const std::string_view command = launched_command(skip_blanks(line.substr(blank)));
        // The character after the path must be checked too: with "/opt/srv" as executable,
        // "/opt/srv --port 1" matches but "/opt/srv-old" does not.
        if (command.starts_with(executable) &&
            (command.size() == executable.size() || command[executable.size()] == ' ')) {
            pids.push_back(*pid);
        }
    }
    return pids;
}

asio::awaitable<std::vector<std::uint32_t>>
process_ids_for_executable_path(Runtime& runtime, std::filesystem::path executable) {
    // The ps output gets the same replacement below, so a path with invalid bytes is compared in
    // the same form on both sides.
    const std::string needle = platform::text::replace_invalid_utf8(executable.string());
    const platform::process::HostCommand ps{.program = "ps",
                                            .arguments = {"-axo", "pid=,command="},
                                            .streams = platform::process::Streams::Capture};
    auto listed = co_await runtime.run_blocking([&] { return platform::process::run_program(ps); });
    if (!listed) {
        co_return std::vector<std::uint32_t>{};
    }
    co_return pids_running_executable(platform::text::replace_invalid_utf8(listed->standard_output),
                                      needle);
}

asio::awaitable<bool> is_provider_managed_process_running(Runtime& runtime,
                                                          LocalAIProviderType kind,
                                                          std::filesystem::path executable) {
    const auto pids = co_await process_ids_for_executable_path(runtime, executable);
    const auto recorded = read_managed_pid(managed_pid_path(kind));
    if (recorded && !contains(pids, *recorded)) {
        remove_pid_file(kind);
    }
    co_return !pids.empty();
}

asio::awaitable<Status> terminate_provider_managed_processes(Runtime& runtime,
                                                             LocalAIProviderType kind,
                                                             std::filesystem::path executable) {
    const auto pids = co_await process_ids_for_executable_path(runtime, executable);
    const auto recorded = read_managed_pid(managed_pid_path(kind));
    if (recorded && !contains(pids, *recorded)) {
        remove_pid_file(kind);
    }
    for (const std::uint32_t pid : pids) {
        const platform::process::HostCommand kill{.program = "kill",
                                                  .arguments = {std::to_string(pid)},
                                                  .streams = platform::process::Streams::Capture};
        auto killed =
            co_await runtime.run_blocking([&] { return platform::process::run_program(kill); });
        // Only a failure to run kill ends the loop; its exit status is not looked at, so a process
        // that ended in the meantime does not stop the others from being signalled. On this early
        // return the later pids get no signal and the pid file stays.
        if (!killed) {
            co_return fail(
                fmt::format("Failed to stop managed process {}: {}", pid, killed.error()));
        }
    }
    remove_pid_file(kind);
    co_return Status{};
}

} // namespace tarn::local_ai
