#include "computer_use/status.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/json/record.hpp"

namespace tarn::computer_use {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsupportedMessage = "Computer Use is available on macOS and Windows.";

} // namespace

ComputerUseStatus resolve_status() {
    ComputerUseStatus status;
    status.platform = "linux";
    status.status_message = kUnsupportedMessage;
    return status;
}

Json write_status(const ComputerUseStatus& status) {
    return Json{{"supported", status.supported},
                {"platform", status.platform},
                {"installed", status.installed},
                {"managed", status.managed},
                {"installPath", json::write(status.install_path)},
                {"binaryPath", json::write(status.binary_path)},
                {"appPath", json::write(status.app_path)},
                {"daemonSocketPath", json::write(status.daemon_socket_path)},
                {"version", json::write(status.version)},
                {"statusMessage", status.status_message}};
}

Result<fs::path> computer_use_root(const platform::shell::AppPaths& paths) {
    if (auto data = paths.app_data_dir()) {
        return *data / "computer-use";
    }
    if (auto config = paths.app_config_dir()) {
        return *config / "computer-use";
    }
    return fail("Failed to resolve Computer Use folder: the home directory is unknown");
}

Status stop_daemon_for_app(const platform::shell::AppPaths& paths) {
    // No driver can be installed on this build, so no daemon runs: only the folder must resolve.
    auto root = computer_use_root(paths);
    if (!root) {
        return fail(std::move(root.error()));
    }
    return {};
}

Status uninstall_driver(const platform::shell::AppPaths& paths) {
    TARN_CHECK(stop_daemon_for_app(paths));
    TARN_TRY(root, computer_use_root(paths));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) {
        return {};
    }
    fs::remove_all(root, error);
    if (error) {
        return fail(fmt::format("Failed to remove Computer Use helper: {}", error.message()));
    }
    return {};
}

} // namespace tarn::computer_use
