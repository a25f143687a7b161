/*
 * Redirects the two XDG base folders into a temporary folder and builds the application's paths
 * from them, so a test fixture holding one AppDirs works on files of its own.
 */
#pragma once

#include <filesystem>

#include "platform/shell/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::database::sessions {

inline constexpr const char* kTestIdentifier = "dev.tarn.tests";

// Points the XDG configuration and data folders into a temporary folder for one test.
class AppDirs {
public:
    AppDirs()
        : environment_({{"XDG_CONFIG_HOME", (root_.path() / "config").string()},
                        {"XDG_DATA_HOME", (root_.path() / "data").string()}}),
          paths_(kTestIdentifier) {}
    AppDirs(const AppDirs&) = delete;
    AppDirs& operator=(const AppDirs&) = delete;

    const platform::shell::AppPaths& paths() const { return paths_; }
    std::filesystem::path config_dir() const { return root_.path() / "config" / kTestIdentifier; }
    const std::filesystem::path& root() const { return root_.path(); }

private:
    // The order counts: members are built from top to bottom, so root_ exists before the variables
    // name it, and the variables are set before paths_ is built.
    testing::TempDir root_;
    testing::ScopedEnv environment_;
    platform::shell::AppPaths paths_;
};

} // namespace tarn::database::sessions
