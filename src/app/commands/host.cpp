/*
 * Tells the interface which platform it runs on and where the home directory is, and shows a path
 * in the desktop's file manager. The functions share no state and report failure as an error text.
 * Linux paths may hold any bytes, so the home directory and the path in the last error are made
 * valid UTF-8 first.
 */
#include "app/commands/host.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::app::commands {

namespace fs = std::filesystem;

std::string app_get_host_platform() { return "linux"; }

Result<std::string> get_home_dir() {
    auto home = platform::shell::user_home_dir();
    if (!home) {
        return fail("Cannot determine home directory");
    }
    return platform::text::replace_invalid_utf8(home->native());
}

Status app_reveal_path(const std::string& path) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(path);
    if (trimmed.empty()) {
        return fail("Path is required.");
    }
    auto resolved = platform::fs::resolve_path(trimmed);
    if (!resolved) {
        return fail(fmt::format("Failed to resolve path: {}", resolved.error().message));
    }
    const fs::path& real = resolved->path;
    std::error_code error;
    // With an error code the check does not throw; a path that cannot be examined counts as no
    // regular file and is opened itself. So /a/b.txt opens /a, while the folder /a/b opens as it
    // is.
    const fs::path target = fs::is_regular_file(real, error) ? real.parent_path() : real;
    auto open = platform::process::host_exec::async_host_command("xdg-open");
    open.arguments.push_back(target.native());
    auto exit = platform::process::run_program(open);
    // No exit status at all means the program could not be run; a failing status is reported
    // separately below.
    if (!exit) {
        return fail(fmt::format("Failed to open the folder: {}", exit.error()));
    }
    if (!exit->success()) {
        return fail(fmt::format("The operating system did not open '{}'.",
                                platform::text::replace_invalid_utf8(real.native())));
    }
    return {};
}

} // namespace tarn::app::commands
