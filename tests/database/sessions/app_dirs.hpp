#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/paths.hpp"
#include "support/temp_dir.hpp"

namespace tarn::sqlite_service {

inline constexpr const char* kTestIdentifier = "dev.tarn.tests";

// Points the XDG configuration and data folders into a temporary folder for one test.
class AppDirs {
public:
    AppDirs() : paths_(kTestIdentifier) {
        save("XDG_CONFIG_HOME", config_saved_);
        save("XDG_DATA_HOME", data_saved_);
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
    }
    ~AppDirs() {
        restore("XDG_CONFIG_HOME", config_saved_);
        restore("XDG_DATA_HOME", data_saved_);
    }
    AppDirs(const AppDirs&) = delete;
    AppDirs& operator=(const AppDirs&) = delete;

    const platform::shell::AppPaths& paths() const { return paths_; }
    std::filesystem::path config_dir() const { return root_.path() / "config" / kTestIdentifier; }
    const std::filesystem::path& root() const { return root_.path(); }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) {
            slot = value;
        }
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    testing::TempDir root_;
    platform::shell::AppPaths paths_;
    std::optional<std::string> config_saved_;
    std::optional<std::string> data_saved_;
};

}  // namespace tarn::sqlite_service
