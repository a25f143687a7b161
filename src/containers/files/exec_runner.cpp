#include "containers/files/exec_runner.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/engine/container_processes.hpp"
#include "containers/files/container_paths.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/shell/random_hex.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::files {

namespace process = platform::process;
namespace text = platform::text;

ToolResult tool_output(bool success, std::string output) {
    return ToolResult{success, std::move(output), std::nullopt};
}

process::OutputReader keep_at_most(std::string& kept, std::size_t cap) {
    return [&kept, cap](std::string_view piece) {
        kept.append(piece.substr(0, cap + 1 - kept.size()));
        return kept.size() <= cap;
    };
}

Result<std::optional<process::ProgramExit>>
run_exec_within(const runtime::ContainerInfo& container, const process::HostCommand& exec,
                const std::vector<std::string>& in_container, std::chrono::milliseconds limit,
                process::OutputReader reader) {
    auto run =
        process::run_program_within(exec, limit, process::PastLimit::Kill, std::move(reader));
    if (run && (!*run || (*run)->stopped_early)) {
        engine::end_container_process_groups_running(container.runtime_bin,
                                                     container.container_name, in_container);
    }
    return run;
}

std::string combine_exec_output(const std::string& standard_output,
                                const std::string& standard_error) {
    std::string output = text::replace_invalid_utf8(standard_output);
    if (!standard_error.empty()) {
        if (!output.empty()) {
            output += "\n";
        }
        output += "[stderr]\n" + text::replace_invalid_utf8(standard_error);
    }
    if (output.size() > kExecOutputCap) {
        output.resize(text::char_boundary_at_or_before(output, kExecOutputCap));
        output += "\n\n[output truncated]";
    }
    return output.empty() ? "(no output)" : output;
}

Result<ToolResult> exec_command_in_container(const runtime::ContainerInfo& container,
                                             const std::string& command,
                                             const std::optional<std::string>& working_directory,
                                             std::chrono::milliseconds limit) {
    const std::string directory =
        working_directory
            ? rebase_container_path(*working_directory, container.workspace_host, container.mounts)
            : container.workspace_container;
    // The no-op word makes this run's command line unique, so that what it started inside the
    // container can be found and ended when the limit passes.
    const std::string wrapped = fmt::format(": __vesk_run_{}; {{ {}; __vesk_exit=$?; printf "
                                            "'\\n{}%s\\n' \"$PWD\"; exit $__vesk_exit; }}",
                                            platform::shell::random_hex(16), command, kCwdMarker);
    const std::vector<std::string> shell = {"sh", "-lc", wrapped};
    auto exec = process::host_exec::async_host_command(container.runtime_bin);
    exec.arguments.insert(exec.arguments.end(),
                          {"exec", "--workdir", directory, container.container_name});
    exec.arguments.insert(exec.arguments.end(), shell.begin(), shell.end());
    std::string output;
    auto run = run_exec_within(container, exec, shell, limit, keep_at_most(output, kExecOutputCap));
    if (!run) {
        return fail(fmt::format("Failed to exec in container: {}", run.error()));
    }
    if (!*run) {
        return tool_output(false, fmt::format("Command timed out after {}ms", limit.count()));
    }
    const auto& exit = **run;
    return tool_output(exit.success() || exit.stopped_early,
                       combine_exec_output(output, exit.standard_error));
}

} // namespace tarn::containers::files
