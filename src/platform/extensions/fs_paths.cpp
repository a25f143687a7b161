#include "platform/extensions/fs_paths.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

constexpr std::pair<std::string_view, BaseDirectory> kVariables[] = {
    {"APPCONFIG", BaseDirectory::AppConfig},
    {"APPDATA", BaseDirectory::AppData},
    {"APPLOCALDATA", BaseDirectory::AppLocalData},
    {"APPCACHE", BaseDirectory::AppCache},
    {"APPLOG", BaseDirectory::AppLog},
    {"AUDIO", BaseDirectory::Audio},
    {"CACHE", BaseDirectory::Cache},
    {"CONFIG", BaseDirectory::Config},
    {"DATA", BaseDirectory::Data},
    {"LOCALDATA", BaseDirectory::LocalData},
    {"DESKTOP", BaseDirectory::Desktop},
    {"DOCUMENT", BaseDirectory::Document},
    {"DOWNLOAD", BaseDirectory::Download},
    {"EXE", BaseDirectory::Executable},
    {"FONT", BaseDirectory::Font},
    {"HOME", BaseDirectory::Home},
    {"PICTURE", BaseDirectory::Picture},
    {"PUBLIC", BaseDirectory::Public},
    {"RUNTIME", BaseDirectory::Runtime},
    {"TEMPLATE", BaseDirectory::Template},
    {"VIDEO", BaseDirectory::Video},
    {"RESOURCE", BaseDirectory::Resource},
    {"LOG", BaseDirectory::AppLog},
    {"TEMP", BaseDirectory::Temp},
};

std::optional<fs::path> special_dir(GUserDirectory directory) {
    const char* path = g_get_user_special_dir(directory);
    return path != nullptr ? std::optional(fs::path(path)) : std::nullopt;
}

std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !fs::path(value).is_absolute()) {
        return std::nullopt;
    }
    return fs::path(value);
}

std::optional<fs::path> executable_dir() {
    std::error_code error;
    auto exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : std::optional(exe.parent_path());
}

std::optional<fs::path> under_home(const shell::AppPaths& paths, const char* relative) {
    auto home = paths.home_dir();
    return home ? std::optional(*home / relative) : std::nullopt;
}

std::string errno_text(int error) {
    return std::strerror(error);
}

} // namespace

BaseDirectoryLookup desktop_base_directories(const shell::AppPaths& paths) {
    return [paths](BaseDirectory directory) -> std::optional<fs::path> {
        switch (directory) {
        case BaseDirectory::Audio:
            return special_dir(G_USER_DIRECTORY_MUSIC);
        case BaseDirectory::Cache:
            return fs::path(g_get_user_cache_dir());
        case BaseDirectory::Config:
            return fs::path(g_get_user_config_dir());
        case BaseDirectory::Data:
        case BaseDirectory::LocalData:
            return fs::path(g_get_user_data_dir());
        case BaseDirectory::Document:
            return special_dir(G_USER_DIRECTORY_DOCUMENTS);
        case BaseDirectory::Download:
            return special_dir(G_USER_DIRECTORY_DOWNLOAD);
        case BaseDirectory::Picture:
            return special_dir(G_USER_DIRECTORY_PICTURES);
        case BaseDirectory::Public:
            return special_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
        case BaseDirectory::Video:
            return special_dir(G_USER_DIRECTORY_VIDEOS);
        case BaseDirectory::Resource:
            return executable_dir();
        case BaseDirectory::Temp:
            return fs::path(g_get_tmp_dir());
        case BaseDirectory::AppConfig:
            return paths.app_config_dir();
        case BaseDirectory::AppData:
        case BaseDirectory::AppLocalData:
            return paths.app_data_dir();
        case BaseDirectory::AppCache:
            return paths.app_cache_dir();
        case BaseDirectory::AppLog:
            return paths.app_log_dir();
        case BaseDirectory::Desktop:
            return special_dir(G_USER_DIRECTORY_DESKTOP);
        case BaseDirectory::Executable: {
            auto bin = absolute_variable("XDG_BIN_HOME");
            return bin ? bin : under_home(paths, ".local/bin");
        }
        case BaseDirectory::Font:
            return fs::path(g_get_user_data_dir()) / "fonts";
        case BaseDirectory::Home:
            return paths.home_dir();
        case BaseDirectory::Runtime:
            return absolute_variable("XDG_RUNTIME_DIR");
        case BaseDirectory::Template:
            return special_dir(G_USER_DIRECTORY_TEMPLATES);
        }
        return std::nullopt;
    };
}

Result<fs::path> resolve_links(const fs::path& absolute) {
    if (!absolute.is_absolute()) {
        return fail(
            fmt::format("Failed to resolve {}: the path is not absolute", absolute.string()));
    }
    std::deque<std::string> pending;
    for (const auto& part : absolute.relative_path()) {
        pending.push_back(part.string());
    }
    fs::path resolved = "/";
    int links_followed = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        fs::path candidate = resolved / name;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                return fail(
                    fmt::format("Failed to resolve {}: {}", absolute.string(), errno_text(errno)));
            }
            // Nothing below a missing entry can be a link yet.
            for (const auto& rest : pending) {
                candidate /= rest;
            }
            return candidate.lexically_normal();
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = std::move(candidate);
            continue;
        }
        if (++links_followed > kMaxLinks) {
            return fail(fmt::format("Failed to resolve {}: too many levels of symbolic links",
                                    absolute.string()));
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(candidate, error);
        if (error) {
            return fail(
                fmt::format("Failed to resolve {}: {}", absolute.string(), error.message()));
        }
        if (target.is_absolute()) {
            resolved = "/";
        }
        std::deque<std::string> target_parts;
        for (const auto& part : target.relative_path()) {
            target_parts.push_back(part.string());
        }
        pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
    }
    return resolved;
}

PathScope::PathScope(shell::ResolvedAccess access, fs::path home,
                     BaseDirectoryLookup base_directories)
    : access_(std::move(access)), base_directories_(std::move(base_directories)) {
    // The scope compares real paths, so the home folder is taken as a real path too.
    if (home.is_absolute()) {
        home_ = resolve_links(home).value_or(home.lexically_normal());
    }
}

Result<fs::path> PathScope::expand(std::string_view path, std::optional<int> base_dir) const {
    std::string text(path);
    if (text.starts_with("file://")) {
        gchar* local = g_filename_from_uri(text.c_str(), nullptr, nullptr);
        if (local == nullptr) {
            return fail(fmt::format("invalid file URL {}", text));
        }
        text = local;
        g_free(local);
    }
    std::optional<BaseDirectory> base;
    if (base_dir) {
        if (*base_dir < static_cast<int>(BaseDirectory::Audio) ||
            *base_dir > static_cast<int>(BaseDirectory::Template)) {
            return fail(fmt::format("unknown base directory {}", *base_dir));
        }
        base = static_cast<BaseDirectory>(*base_dir);
    } else if (text.starts_with('$')) {
        const auto end = text.find('/');
        const std::string_view name = std::string_view(text).substr(
            1, end == std::string::npos ? std::string::npos : end - 1);
        const auto* found =
            std::ranges::find(kVariables, name, &std::pair<std::string_view, BaseDirectory>::first);
        if (found == std::end(kVariables)) {
            return fail(fmt::format("unknown base directory variable ${}", name));
        }
        base = found->second;
        text = end == std::string::npos ? std::string() : text.substr(end + 1);
    }
    if (text.empty() && !base) {
        return fail("the path is empty");
    }
    fs::path expanded(text);
    if (base) {
        auto directory = base_directories_(*base);
        if (!directory) {
            return fail(fmt::format("base directory {} is not available on this system",
                                    static_cast<int>(*base)));
        }
        expanded = text.empty() ? *directory : *directory / expanded;
    }
    std::error_code error;
    fs::path absolute = fs::absolute(expanded, error);
    if (error) {
        return fail(
            fmt::format("Failed to make {} absolute: {}", expanded.string(), error.message()));
    }
    return absolute;
}

Result<fs::path> PathScope::resolve(std::string_view path, std::optional<int> base_dir,
                                    LastComponent last) const {
    TARN_TRY(expanded, expand(path, base_dir));
    const fs::path name = expanded.filename();
    const bool names_entry = !name.empty() && name != "." && name != "..";
    const bool keep_last = last == LastComponent::Itself && names_entry;
    TARN_TRY(real, resolve_links(keep_last ? expanded.parent_path() : expanded));
    if (keep_last) {
        real /= name;
    }
    if (!shell::path_allowed(access_, real, home_)) {
        return fail(fmt::format("forbidden path: {}", real.string()));
    }
    return real;
}

} // namespace tarn::platform::extensions
