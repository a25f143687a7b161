#include "containers/files/grep.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/files/container_paths.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::files {

namespace process = platform::process;
namespace text = platform::text;

namespace {

// Up to the cap, and no more lines than are answered and one.
process::OutputReader keep_matches(std::string& kept) {
    auto bytes = keep_at_most(kept, kExecOutputCap);
    return [bytes = std::move(bytes), lines = std::size_t{0}](std::string_view piece) mutable {
        lines += static_cast<std::size_t>(std::ranges::count(piece, '\n'));
        return bytes(piece) && lines <= kGrepLineLimit;
    };
}

// `cut`: grep was ended once it had written enough.
std::string matches_output(std::string standard_output, bool cut, const std::string& search_path) {
    if (standard_output.size() > kExecOutputCap) {
        standard_output.resize(text::char_boundary_at_or_before(standard_output, kExecOutputCap));
    }
    const std::string decoded = text::replace_invalid_utf8(standard_output);
    std::string kept;
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < decoded.size()) {
        std::size_t end = decoded.find('\n', start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        std::string_view line(decoded.data() + start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (lines == kGrepLineLimit) {
            return kept + "\n\n[output truncated]";
        }
        kept += (lines == 0 ? "" : "\n") + std::string(line);
        ++lines;
        start = end + 1;
    }
    if (cut) {
        return kept + "\n\n[output truncated]";
    }
    return lines == 0 ? fmt::format("No matches found in {}", search_path) : kept;
}

} // namespace

std::vector<std::string> build_container_grep_args(const std::string& container_name,
                                                   const std::string& path,
                                                   const std::string& pattern,
                                                   const std::optional<std::string>& include_glob,
                                                   bool case_insensitive) {
    std::vector<std::string> args = {"exec", container_name, "grep", "-rn"};
    if (case_insensitive) {
        args.push_back("-i");
    }
    if (include_glob) {
        const std::string_view glob = text::trim_unicode_whitespace(*include_glob);
        if (!glob.empty()) {
            args.push_back(fmt::format("--include={}", glob));
        }
    }
    args.insert(args.end(), {"--", pattern, path});
    return args;
}

Result<ToolResult> grep_in_container(const runtime::ContainerInfo& container,
                                     const std::string& pattern, const std::string& path,
                                     const std::optional<std::string>& include_glob,
                                     bool case_insensitive,
                                     std::optional<std::chrono::milliseconds> limit) {
    const std::string search_path =
        rebase_container_path(path, container.workspace_host, container.mounts);
    const auto wait = limit.value_or(kGrepLimit);
    auto command = process::host_exec::async_host_command(container.runtime_bin);
    const auto args = build_container_grep_args(container.container_name, search_path, pattern,
                                                include_glob, case_insensitive);
    command.arguments.insert(command.arguments.end(), args.begin(), args.end());
    // After "exec" and the container name come the words grep runs with in the container.
    const std::vector<std::string> grep(args.begin() + 2, args.end());
    std::string output;
    auto run = run_exec_within(container, command, grep, wait, keep_matches(output));
    if (!run) {
        return fail(fmt::format("Failed to run grep in container: {}", run.error()));
    }
    if (!*run) {
        return tool_output(false, fmt::format("grep timed out after {}ms", wait.count()));
    }
    const auto& exit = **run;
    if (exit.stopped_early || exit.exit_code == 0 || exit.exit_code == 1) {
        return tool_output(true,
                           matches_output(std::move(output), exit.stopped_early, search_path));
    }
    const std::string status =
        exit.exit_code ? std::to_string(*exit.exit_code) : std::string("terminated by signal");
    const std::string error = text::replace_invalid_utf8(exit.standard_error);
    const std::string_view trimmed = text::trim_unicode_whitespace(error);
    return tool_output(
        false, trimmed.empty()
                   ? fmt::format("grep failed in container with status {}", status)
                   : fmt::format("grep failed in container with status {}: {}", status, trimmed));
}

} // namespace tarn::containers::files
