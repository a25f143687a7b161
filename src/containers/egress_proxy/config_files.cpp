/*
 * Resolves the proxy's folders, writes its two configuration files and deletes the tree again. The
 * service and log folders both derive from vuvaviz_config_root, so writing and removal agree on
 * the location as long as they get the same application handle and its folders resolve alike.
 * Failures travel back as results with a message for the step that failed.
 */
#include "containers/egress_proxy/config_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "containers/egress_proxy/proxy_config.hpp"
#include "platform/shell/platform_paths.hpp"

namespace tarn::containers::egress_proxy {

namespace fs = std::filesystem;

namespace {

// Missing parents are created too, and a folder that already exists is no error. `message` is a
// format string with one placeholder for the system's error text; being a run-time value, it needs
// fmt::runtime.
Status create_folder(const fs::path& dir, const char* message) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        return fail(fmt::format(fmt::runtime(message), error.message()));
    }
    return {};
}

// Replaces the file's content in place.
Status write_in_place(const fs::path& path, const std::string& content, const char* message) {
    // Opening with trunc empties the old file at once, so a later write failure leaves it empty or
    // partial.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return fail(fmt::format(fmt::runtime(message), std::strerror(errno)));
    }
    out << content;
    out.close();
    // The stream is buffered, so an error such as a full disk may appear only when close flushes
    // it; hence the second test after closing.
    if (!out) {
        return fail(fmt::format(fmt::runtime(message), std::strerror(errno)));
    }
    return {};
}

} // namespace

Result<fs::path> vuvaviz_config_root(const OptionalApp& app) {
    if (!app) {
        return fs::temp_directory_path() / "vuvaviz";
    }
    auto data = platform::shell::resolve_app_data_dir(app->paths());
    if (data) {
        return *data / "vuvaviz";
    }
    // The configuration folder is the fallback when no data folder resolves. If both lookups fail,
    // the error text is that of this second one.
    auto config = platform::shell::resolve_app_config_dir(app->paths());
    if (!config) {
        return fail(fmt::format("Failed to resolve app data directory: {}", config.error()));
    }
    return *config / "vuvaviz";
}

Result<fs::path> vuvaviz_config_dir(const OptionalApp& app) {
    TARN_TRY(root, vuvaviz_config_root(app));
    return root / "service";
}

Result<fs::path> vuvaviz_log_dir(const OptionalApp& app) {
    TARN_TRY(root, vuvaviz_config_root(app));
    return root / "logs";
}

Status make_vuvaviz_service_dir_private(const fs::path& dir) {
    struct stat info {};
    // The stat result is not used further; it gives a missing folder its own error before the mode
    // is changed.
    if (::stat(dir.c_str(), &info) != 0) {
        return fail(fmt::format("Failed to inspect Vuvaviz directory: {}", std::strerror(errno)));
    }
    if (::chmod(dir.c_str(), 0700) != 0) {
        return fail(fmt::format("Failed to prepare Vuvaviz directory: {}", std::strerror(errno)));
    }
    return {};
}

Result<fs::path> write_vuvaviz_config(const OptionalApp& app,
                                      const policies::network::NetworkGuardProxyRules& rules) {
    TARN_TRY(service_dir, vuvaviz_config_dir(app));
    TARN_TRY(log_dir, vuvaviz_log_dir(app));
    TARN_CHECK(create_folder(service_dir, "Failed to create Vuvaviz config directory: {}"));
    TARN_CHECK(create_folder(log_dir, "Failed to create Vuvaviz log directory: {}"));
    // create_directories leaves the mode to the umask and does not touch existing folders, so the
    // mode is set explicitly, and before the files are written into them.
    TARN_CHECK(make_vuvaviz_service_dir_private(service_dir));
    TARN_CHECK(make_vuvaviz_service_dir_private(log_dir));
    TARN_CHECK(write_in_place(service_dir / "3proxy.cfg", build_vuvaviz_3proxy_config(rules),
                              "Failed to write Vuvaviz proxy config: {}"));
    TARN_CHECK(write_in_place(service_dir / "rules.json",
                              policies::network::write_proxy_rules(rules),
                              "Failed to write Vuvaviz rules: {}"));
    return service_dir;
}

Status remove_vuvaviz_config_root(const OptionalApp& app) {
    TARN_TRY(root, vuvaviz_config_root(app));
    std::error_code error;
    // symlink_status does not follow links, so a dangling link at the root still counts as
    // present. remove_all then deletes the link itself, not its target.
    if (!fs::exists(fs::symlink_status(root, error))) {
        return {};
    }
    fs::remove_all(root, error);
    if (error) {
        return fail(fmt::format("Failed to remove Vuvaviz config directory: {}", error.message()));
    }
    return {};
}

} // namespace tarn::containers::egress_proxy
