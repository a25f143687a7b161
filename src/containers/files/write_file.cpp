#include "containers/files/write_file.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/files/container_paths.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/utf8.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/text_file.hpp"

namespace tarn::containers::files {

namespace process = platform::process;
namespace text = platform::text;

namespace {

// Each engine exec here stops at this limit: a pipe in the workspace blocks its open forever.
constexpr std::chrono::milliseconds kFileCommandLimit{10'000};

process::HostCommand engine_exec(const runtime::ContainerInfo& container, bool with_input,
                                 const std::vector<std::string>& in_container) {
    auto command = process::host_exec::async_host_command(container.runtime_bin);
    command.arguments.push_back("exec");
    if (with_input) {
        command.arguments.push_back("-i");
    }
    command.arguments.push_back(container.container_name);
    command.arguments.insert(command.arguments.end(), in_container.begin(), in_container.end());
    return command;
}

std::string timed_out() {
    return fmt::format("timed out after {}ms", kFileCommandLimit.count());
}

std::string trimmed_error(const process::ProgramExit& exit) {
    return std::string(
        text::trim_unicode_whitespace(text::replace_invalid_utf8(exit.standard_error)));
}

// What the command writes to standard output is not wanted.
bool drop(std::string_view) {
    return true;
}

} // namespace

Result<ToolResult> write_file_in_container(const runtime::ContainerInfo& container,
                                           const std::string& path, const std::string& content) {
    const std::string target =
        rebase_container_path(path, container.workspace_host, container.mounts);
    const std::string parent = std::filesystem::path(target).parent_path().string();
    if (!parent.empty()) {
        const std::vector<std::string> mkdir = {"mkdir", "-p", "--", parent};
        auto made = run_exec_within(container, engine_exec(container, false, mkdir), mkdir,
                                    kFileCommandLimit, drop);
        if (made && !*made) {
            return tool_output(false,
                               fmt::format("Failed to create parent directory: {}", timed_out()));
        }
        if (made && !(*made)->success()) {
            return tool_output(
                false, fmt::format("Failed to create parent directory: {}", trimmed_error(**made)));
        }
    }
    const std::vector<std::string> tee_words = {"tee", "--", target};
    auto tee = engine_exec(container, true, tee_words);
    tee.standard_input = content;
    auto written = run_exec_within(container, tee, tee_words, kFileCommandLimit, drop);
    if (!written) {
        return fail(fmt::format("Failed to write file in container: {}", written.error()));
    }
    if (!*written) {
        return tool_output(false, fmt::format("Write failed: {}", timed_out()));
    }
    if (!(*written)->success()) {
        return tool_output(false, fmt::format("Write failed: {}", trimmed_error(**written)));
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
    std::string content;
    auto read =
        run_exec_within(container, engine_exec(container, false, cat), cat, kFileCommandLimit,
                        keep_at_most(content, workspace::files::kMaxEditFileBytes));
    if (!read) {
        return tool_output(false, fmt::format("Error reading file: {}", read.error()));
    }
    if (!*read) {
        return tool_output(false, fmt::format("Error reading file: {}", timed_out()));
    }
    if (content.size() > workspace::files::kMaxEditFileBytes) {
        return tool_output(
            false, workspace::files::too_large_to_edit(workspace::files::kMaxEditFileBytes));
    }
    if (!(*read)->success()) {
        return tool_output(false, fmt::format("Error reading file: {}", trimmed_error(**read)));
    }
    const auto applied =
        workspace::edits::apply_text_edits(text::replace_invalid_utf8(content), edits);
    if (!applied) {
        return tool_output(false,
                           workspace::edits::describe_failure(applied.error(), edits.size()));
    }
    return write_file_in_container(container, path, applied->content);
}

} // namespace tarn::containers::files
