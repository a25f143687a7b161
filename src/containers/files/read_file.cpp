#include "containers/files/read_file.hpp"

#include <fmt/format.h>

#include "containers/files/container_paths.hpp"

namespace tarn::containers::files {

Result<ToolResult> read_file_in_container(const runtime::ContainerInfo& container,
                                          const std::string& path,
                                          std::optional<std::uint64_t> start_line,
                                          std::optional<std::uint64_t> end_line) {
    const std::string quoted =
        quote_for_shell(rebase_container_path(path, container.workspace_host, container.mounts));
    std::string command = fmt::format("cat -n -- {}", quoted);
    if (start_line && end_line) {
        command += fmt::format(" | sed -n '{},{}p'", *start_line, *end_line);
    } else if (start_line) {
        command += fmt::format(" | tail -n +{}", *start_line);
    }
    return exec_command_in_container(container, command, std::nullopt, kReadLimit);
}

} // namespace tarn::containers::files
