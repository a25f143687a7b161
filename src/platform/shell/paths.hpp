#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarn::platform::shell {

// Per-user folders of the application, named after its identifier and resolved by the XDG
// base-directory rules. Each is nullopt when neither the variable nor the home directory is known.
class AppPaths {
public:
    explicit AppPaths(std::string identifier);

    const std::string& identifier() const { return identifier_; }

    std::optional<std::filesystem::path> home_dir() const;
    std::optional<std::filesystem::path> app_data_dir() const;
    std::optional<std::filesystem::path> app_config_dir() const;
    std::optional<std::filesystem::path> app_cache_dir() const;
    // `logs` in the app data folder; used by the application log with its own fallbacks.
    std::optional<std::filesystem::path> app_log_dir() const;
    // Where the program's bundled resources lie: the folder of its executable.
    std::optional<std::filesystem::path> resource_dir() const;

private:
    std::optional<std::filesystem::path> base_dir(const char* variable, const char* home_relative) const;

    std::string identifier_;
};

}  // namespace tarn::platform::shell
