/*
 * Works out where the service keeps its files and prepares them before a container runs. The
 * config, data and settings paths all derive from one root, so a caller with its own root gets a
 * separate set. ensure_service_layout creates the folders first and then writes the settings once,
 * with a newly made key. Later calls find the settings file and leave it alone, so the key stays
 * the same across container replacements.
 */
#include "web/search_service/layout.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/atomic_write.hpp"
#include "platform/random/uuid.hpp"

namespace tarn::web::search_service {

namespace fs = std::filesystem;

namespace {

// An empty HOME counts as unset; otherwise the service root would become a path relative to the
// working directory. If the system names no usable temporary folder either, /tmp is used.
fs::path home_or_temporary() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    std::error_code error;
    const auto temporary = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : temporary;
}

// The simple form of a version 4 UUID: 32 lower-case hex digits.
std::string new_secret_key() {
    std::string key;
    for (const char c : platform::random::new_uuid_v4()) {
        if (c != '-') {
            key += c;
        }
    }
    return key;
}

} // namespace

fs::path service_root_dir() {
    return home_or_temporary() / ".vesktarn" / "web-search";
}

fs::path service_config_dir(const fs::path& root) {
    return root / "config";
}

fs::path service_data_dir(const fs::path& root) {
    return root / "data";
}

fs::path service_settings_path(const fs::path& root) {
    return service_config_dir(root) / "settings.yml";
}

// The key goes between double quotes without escaping, so it must not contain quotes or
// backslashes; the hex digits from new_secret_key meet this. The json entry under formats is
// needed for SearXNG to answer requests for JSON results.
std::string render_settings_yaml(std::string_view secret_key) {
    return fmt::format("use_default_settings: true\n"
                       "general:\n"
                       "  debug: false\n"
                       "  instance_name: \"Vesk Tarn Web Search\"\n"
                       "  enable_metrics: false\n"
                       "search:\n"
                       "  formats:\n"
                       "    - json\n"
                       "server:\n"
                       "  secret_key: \"{}\"\n"
                       "  limiter: false\n"
                       "  image_proxy: false\n"
                       "  public_instance: false\n"
                       "  method: \"GET\"\n",
                       secret_key);
}

// Can run before every start, since create_directories does not treat an existing folder as an
// error. The config folder must come before the settings file, which is written inside it.
Status ensure_service_layout(const fs::path& root) {
    std::error_code error;
    fs::create_directories(service_config_dir(root), error);
    if (error) {
        return fail(
            fmt::format("Failed to create Web Search config directory: {}", error.message()));
    }
    fs::create_directories(service_data_dir(root), error);
    if (error) {
        return fail(fmt::format("Failed to create Web Search data directory: {}", error.message()));
    }
    const fs::path settings = service_settings_path(root);
    // symlink_status does not follow links, so a settings path that is a link counts as present
    // even when its target is missing.
    if (fs::exists(fs::symlink_status(settings, error))) {
        return {}; // present: the key it holds stays
    }
    // Written whole or not at all: a write cut off by a crash leaves only its temporary file,
    // which the next start removes before writing anew.
    platform::fs::remove_stale_temporaries(settings);
    if (auto written = platform::fs::write_file_atomic(settings, render_settings_yaml(new_secret_key()));
        !written) {
        return fail(fmt::format("Failed to write Web Search settings: {}", written.error()));
    }
    return {};
}

} // namespace tarn::web::search_service
