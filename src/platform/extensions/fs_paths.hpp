#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/access_control.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::platform::extensions {

// The folders the fs API names by number in a `baseDir` option, or by "$NAME" at the start of a
// path.
enum class BaseDirectory {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

// Where a base directory is on this machine; nullopt when it has no place here.
using BaseDirectoryLookup = std::function<std::optional<std::filesystem::path>(BaseDirectory)>;

// The user's folders by the XDG rules and the application's own folders.
BaseDirectoryLookup desktop_base_directories(const shell::AppPaths& paths);

// The path with every symbolic link resolved, including links whose target does not exist yet,
// and every "." and ".." applied. Components past the first one that does not exist are kept as
// written. `absolute` must be absolute.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& absolute);

// What the last component of a path stands for.
enum class LastComponent {
    Target, // what it points to, when it is a symbolic link (reads, writes, stat)
    Itself, // the entry itself (lstat, remove, rename)
};

// Turns the paths the page names into real absolute paths inside the fs scope.
class PathScope {
public:
    PathScope(shell::ResolvedAccess access, std::filesystem::path home,
              BaseDirectoryLookup base_directories);

    // Expands the base directory (the `baseDir` number, or a leading "$NAME"), makes the path
    // absolute, resolves ".." and symbolic links, and only then checks the scope. A refusal
    // reads "forbidden path: …".
    Result<std::filesystem::path> resolve(std::string_view path, std::optional<int> base_dir,
                                          LastComponent last = LastComponent::Target) const;

private:
    Result<std::filesystem::path> expand(std::string_view path, std::optional<int> base_dir) const;

    shell::ResolvedAccess access_;
    std::filesystem::path home_;
    BaseDirectoryLookup base_directories_;
};

} // namespace tarn::platform::extensions
