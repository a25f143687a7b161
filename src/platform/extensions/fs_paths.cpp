/*
 * Turns the path text a page sends into a real path that the access rules allow, split into a root
 * and a part below it. PathScope::expand handles file URLs, "$NAME" prefixes and numbered base
 * directories and gives an absolute path; resolve then follows links, asks path_allowed and picks
 * the root. The open_scoped functions take that result and do no access check of their own, so a
 * ScopedPath should come from resolve. Base directories come from a lookup function passed to the
 * constructor, such as the one desktop_base_directories builds from GLib and the app's paths.
 */
#include "platform/extensions/fs_paths.hpp"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace fs = std::filesystem;

namespace {

// Names are matched exactly, in upper case and without the "$". LOG and APPLOG lead to the same
// directory.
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

// GLib keeps ownership of the string, so it is copied and not freed; null means that the directory
// is not set up.
std::optional<fs::path> special_dir(GUserDirectory directory) {
    const char* path = g_get_user_special_dir(directory);
    return path != nullptr ? std::optional(fs::path(path)) : std::nullopt;
}

// A relative value counts as unset, as the XDG base directory rules ask, and so does an empty one,
// which is not absolute.
std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !fs::path(value).is_absolute()) {
        return std::nullopt;
    }
    return fs::path(value);
}

std::optional<fs::path> under_home(const shell::AppPaths& paths, const char* relative) {
    auto home = paths.home_dir();
    return home ? std::optional(*home / relative) : std::nullopt;
}

} // namespace

BaseDirectoryLookup desktop_base_directories(const shell::AppPaths& paths) {
    // Captures paths by value, so the lookup stays valid after the caller's object is gone.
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
            return paths.resource_dir();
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
            // XDG_BIN_HOME wins when it is absolute; otherwise this is .local/bin under the home
            // folder, or nothing if there is no home folder.
            auto bin = absolute_variable("XDG_BIN_HOME");
            return bin ? bin : under_home(paths, ".local/bin");
        }
        case BaseDirectory::Font:
            return fs::path(g_get_user_data_dir()) / "fonts";
        case BaseDirectory::Home:
            return paths.home_dir();
        case BaseDirectory::Runtime:
            // Has no fallback: without a usable variable the lookup is empty, and expand reports
            // the directory as not available.
            return absolute_variable("XDG_RUNTIME_DIR");
        case BaseDirectory::Template:
            return special_dir(G_USER_DIRECTORY_TEMPLATES);
        }
        return std::nullopt;
    };
}

platform::fs::SysResult<platform::fs::UniqueFd> open_scoped(const ScopedPath& path, int flags,
                                                            mode_t mode) {
    return platform::fs::open_beneath(path.root, path.relative, flags, mode);
}

platform::fs::SysResult<platform::fs::EntryBeneath> open_scoped_parent(const ScopedPath& path) {
    return platform::fs::open_parent_beneath(path.root, path.relative);
}

PathScope::PathScope(shell::ResolvedAccess access, fs::path home,
                     BaseDirectoryLookup base_directories)
    : access_(std::move(access)), base_directories_(std::move(base_directories)) {
    // The scope compares real paths, so the home folder is taken as a real path too.
    if (home.is_absolute()) {
        // If the home folder cannot be resolved, its text is only tidied: "/home/a/../b" becomes
        // "/home/b". A home that is not absolute leaves home_ empty, and resolve then roots every
        // path at "/".
        auto real = platform::fs::resolve_path(home.native());
        home_ = real ? real->path : home.lexically_normal();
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
        // The number comes from the page, so it is checked against the lowest and highest accepted
        // values before the cast.
        if (*base_dir < static_cast<int>(BaseDirectory::Audio) ||
            *base_dir > static_cast<int>(BaseDirectory::Template)) {
            return fail(fmt::format("unknown base directory {}", *base_dir));
        }
        base = static_cast<BaseDirectory>(*base_dir);
    } else if (text.starts_with('$')) {
        const auto end = text.find('/');
        // For "$HOME/notes" end is 5, so the name is the 4 characters "HOME" and the text left is
        // "notes"; a bare "$HOME" leaves no text. The name is a view into text, so it must not be
        // used once text is reassigned below.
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
    // Empty text is fine with a base and then means the base directory itself.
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
        // Joining an empty path would add a trailing slash, hence the separate case. An absolute
        // path replaces the base when joined, so the base is a starting point and not a limit; the
        // limit is the access check in resolve.
        expanded = text.empty() ? *directory : *directory / expanded;
    }
    std::error_code error;
    // A relative path without a base is taken from the process's current directory.
    fs::path absolute = fs::absolute(expanded, error);
    if (error) {
        return fail(
            fmt::format("Failed to make {} absolute: {}", expanded.string(), error.message()));
    }
    return absolute;
}

Result<ScopedPath> PathScope::resolve(std::string_view path, std::optional<int> base_dir,
                                      LastComponent last) const {
    TARN_TRY(expanded, expand(path, base_dir));
    // A missing tail is accepted because callers also resolve files and folders they are about to
    // create.
    auto real = platform::fs::resolve_path(
        expanded.native(),
        {.base = {}, .allow_missing_tail = true, .follow_last = last == LastComponent::Target});
    if (!real) {
        const bool loop = real.error().code == ELOOP;
        return fail(fmt::format("Failed to resolve {}: {}", expanded.string(),
                                loop ? "too many levels of symbolic links" : real.error().message));
    }
    // The check must come after links are resolved: a link in an allowed folder that points
    // elsewhere is judged by where it leads. With LastComponent::Itself a link in the last place
    // is judged by its own location.
    if (!shell::path_allowed(access_, real->path, home_)) {
        return fail(fmt::format("forbidden path: {}", real->path.string()));
    }
    // With the home folder /home/u, "/home/u/docs/a" is opened as "docs/a" beneath /home/u, while
    // an allowed "/tmp/x" is opened as "tmp/x" beneath "/".
    const auto below_home =
        home_.empty() ? std::nullopt : platform::fs::relative_below(real->path, home_);
    if (below_home) {
        return ScopedPath{real->path, home_, *below_home};
    }
    return ScopedPath{real->path, "/", real->path.relative_path()};
}

} // namespace tarn::platform::extensions
