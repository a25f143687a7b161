#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

// Where the XDG data, config and cache folders lie.
enum class FolderLayout {
    // Beside the home folder.
    Apart,
    // In it, where they are for a user by default: ~/.local/share, ~/.config and ~/.cache.
    InHome,
};

// Fresh home and XDG folders (the runtime and data folders with mode 700), a virtual display, a
// private session bus and an unlocked gnome-keyring Secret Service on it, so a program under test
// touches nothing of the user's nor of another test's.
class PrivateDesktop {
public:
    static Result<std::unique_ptr<PrivateDesktop>> start(FolderLayout layout = FolderLayout::Apart);

    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;
    // Ends the bus and whatever it started, then the display, then removes the folders.
    ~PrivateDesktop();

    // The test's environment with the folders, the display, the bus address, the keyring's
    // variables, NO_AT_BRIDGE=1 and the interface's outside addresses on a closed loopback port.
    const Environment& environment() const { return environment_; }

    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_home() const { return in_home(".local/share", "data"); }
    std::filesystem::path config_home() const { return in_home(".config", "config"); }
    std::filesystem::path cache_home() const { return in_home(".cache", "cache"); }
    std::filesystem::path runtime_dir() const { return root_ / "runtime"; }
    // Output of the bus and of other helper programs.
    std::filesystem::path logs_dir() const { return root_ / "logs"; }

    pid_t bus_pid() const { return bus_ ? bus_->pid() : -1; }
    // The desktop's X display (":N"), as DISPLAY names it.
    const std::string& display() const { return display_name_; }

private:
    explicit PrivateDesktop(FolderLayout layout) : layout_(layout) {}
    std::filesystem::path in_home(const char* in_home, const char* apart) const {
        return layout_ == FolderLayout::InHome ? home() / in_home : root_ / apart;
    }

    FolderLayout layout_;
    TempDir root_{"tarn-desktop"};
    std::optional<ChildProcess> display_;
    std::string display_name_;
    std::optional<ChildProcess> bus_;
    pid_t keyring_pid_ = -1;
    Environment environment_;
};

} // namespace tarn::testing
