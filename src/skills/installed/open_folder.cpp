/*
 * Opens a folder on the desktop by running xdg-open, and tells a command that could not be run
 * from one that ended without success.
 */
#include "skills/installed/open_folder.hpp"

#include <fmt/format.h>

#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

Status open_skill_folder(const std::filesystem::path& folder) {
    auto open = platform::process::host_exec::async_host_command("xdg-open");
    // Passes the native path, as display_path may alter bytes and serves the message only.
    open.arguments.push_back(folder.native());
    auto exit = platform::process::run_program(open);
    if (!exit) {
        return fail(fmt::format("Failed to open the folder: {}", exit.error()));
    }
    if (!exit->success()) {
        return fail(fmt::format("The operating system did not open '{}'.", display_path(folder)));
    }
    return {};
}

} // namespace tarn::skills::installed
