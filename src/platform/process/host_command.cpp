/*
 * Builds commands that run on the host even when the program itself sits in a Flatpak sandbox,
 * where they are wrapped in flatpak-spawn; nothing is started here.
 */
#include "platform/process/host_command.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/text/utf8.hpp"

namespace tarn::platform::process::host_exec {

namespace fs = std::filesystem;

bool inside_flatpak() {
    if (std::getenv("FLATPAK_ID") != nullptr) {
        return true;
    }
    // With an error code, a failed lookup counts as not found instead of throwing.
    std::error_code error;
    return fs::exists(fs::path("/.flatpak-info"), error);
}

HostCommand async_host_command(const std::string& program) {
    return async_host_command_in_dir(program, std::nullopt);
}

HostCommand async_host_command_in_dir(const std::string& program,
                                      const std::optional<fs::path>& directory) {
    if (!inside_flatpak()) {
        HostCommand command{program, {}};
        command.working_directory = directory;
        return command;
    }
    // Options must precede the program: "git" in /src becomes flatpak-spawn --host
    // --directory=/src git. The directory travels as an option, and working_directory is not set.
    HostCommand command{"flatpak-spawn", {"--host"}};
    if (directory) {
        command.arguments.push_back("--directory=" +
                                    text::replace_invalid_utf8(directory->native()));
    }
    command.arguments.push_back(program);
    return command;
}

std::string flatpak_env_arg(const std::string& name, const std::string& value) {
    return "--env=" + name + "=" + value;
}

std::optional<std::string> host_path_with_prefix(const std::vector<fs::path>& directories) {
    std::string joined;
    for (const auto& directory : directories) {
        const std::string entry = text::replace_invalid_utf8(directory.native());
        // Skipped because an empty entry in a search path means the current directory.
        if (entry.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ':';
        }
        joined += entry;
    }
    if (joined.empty()) {
        return std::nullopt;
    }
    return joined;
}

} // namespace tarn::platform::process::host_exec
