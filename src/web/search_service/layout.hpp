#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// The Web Search service's own files: its settings and cache folders under ~/.vesktarn.
namespace tarn::web::search_service {

// "web-search" in ".vesktarn" of the home folder (of the temporary folder without a home).
std::filesystem::path service_root_dir();
std::filesystem::path service_config_dir(const std::filesystem::path& root);
std::filesystem::path service_data_dir(const std::filesystem::path& root);
std::filesystem::path service_settings_path(const std::filesystem::path& root);

// The 14 lines of settings.yml with `secret_key` on line 10.
std::string render_settings_yaml(std::string_view secret_key);

// Makes the config and data folders, and the settings file with a fresh secret key when it is
// missing; an existing file is never touched. Errors: "Failed to create Web Search config
// directory: {}", "Failed to create Web Search data directory: {}", "Failed to write Web Search
// settings: {}".
Status ensure_service_layout(const std::filesystem::path& root);

} // namespace tarn::web::search_service
