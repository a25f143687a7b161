#include "containers/files/write_file.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/engine/container_processes.hpp"
#include "containers/files/container_paths.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::files {

namespace process = platform::process;
namespace text = platform::text;

namespace {

constexpr std::chrono::milliseconds kEditReadLimit{10'000};

process::HostCommand engine_command(const runtime::ContainerInfo& container,
                                    std::initializer_list<std::string> arguments) {
    auto command = process::host_exec::async_host_command(container.runtime_bin);
    command.arguments.insert(command.arguments.end(), arguments);
    command.streams = process::Streams::Capture;
    return command;
}

std::string trimmed_error(const process::ProgramExit& exit) {
    return std::string(
        text::trim_unicode_whitespace(text::replace_invalid_utf8(exit.standard_error)));
}

} // namespace

Result<ToolResult> write_file_in_container(const runtime::ContainerInfo& container,
                                           const std::string& path, const std::string& content) {
    const std::string target =
        rebase_container_path(path, container.workspace_host, container.mounts);
    const std::string parent = std::filesystem::path(target).parent_path().string();
    if (!parent.empty()) {
        auto made = process::run_program(
            engine_command(container, {"exec", container.container_name, "mkdir", "-p", parent}));
        if (made && !made->success()) {
            return tool_output(
                false, fmt::format("Failed to create parent directory: {}", trimmed_error(*made)));
        }
    }
    auto tee = engine_command(container, {"exec", "-i", container.container_name, "tee", target});
    tee.standard_input = content;
    auto written = process::run_program(tee);
    if (!written) {
        return fail(fmt::format("Failed to write file in container: {}", written.error()));
    }
    if (!written->success()) {
        return tool_output(false, fmt::format("Write failed: {}", trimmed_error(*written)));
    }
    return tool_output(true,
                       fmt::format("Successfully wrote {} bytes to {}", content.size(), target));
}

Result<ToolResult> edit_file_in_container(const runtime::ContainerInfo& container,
                                          const std::string& path,
                                          const std::vector<workspace::edits::TextEdit>& edits) {
    if (edits.empty()) {
        return tool_output(false, kNoEdits);
    }
    const std::string target =
        rebase_container_path(path, container.workspace_host, container.mounts);
    const std::vector<std::string> cat = {"cat", "--", target};
    auto exec = engine_command(container, {"exec", container.container_name});
    exec.arguments.insert(exec.arguments.end(), cat.begin(), cat.end());
    auto read = process::run_program_within(exec, kEditReadLimit, process::PastLimit::Kill);
    if (!read) {
        return tool_output(false, fmt::format("Error reading file: {}", read.error()));
    }
    if (!*read) {
        engine::end_container_process_groups_running(container.runtime_bin,
                                                     container.container_name, cat);
        return tool_output(
            false, fmt::format("Error reading file: timed out after {}ms", kEditReadLimit.count()));
    }
    if (!(*read)->success()) {
        return tool_output(false, fmt::format("Error reading file: {}", trimmed_error(**read)));
    }
    const auto applied = workspace::edits::apply_text_edits(
        text::replace_invalid_utf8((*read)->standard_output), edits);
    if (!applied) {
        return tool_output(false,
                           workspace::edits::describe_failure(applied.error(), edits.size()));
    }
    return write_file_in_container(container, path, applied->content);
}

} // namespace tarn::containers::files
