#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/fs/beneath.hpp"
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

// What the last component of a path stands for.
enum class LastComponent {
    Target, // what it points to, when it is a symbolic link (reads, writes, stat)
    Itself, // the entry itself (lstat, remove, rename)
};

// A path the scope admitted: its real location and the folder every act on it is held beneath.
struct ScopedPath {
    std::filesystem::path real;     // named in messages
    std::filesystem::path root;     // the real home folder, or "/" for a path the scope admits
                                    // elsewhere
    std::filesystem::path relative; // `real` below `root`
};

// Opens the admitted path beneath its root (see platform::fs::open_beneath): a link that
// appears on the way after the check is refused rather than followed.
platform::fs::SysResult<platform::fs::UniqueFd> open_scoped(const ScopedPath& path, int flags,
                                                            mode_t mode = 0);

// The folder that holds the admitted path, opened beneath its root, and the entry's name.
platform::fs::SysResult<platform::fs::EntryBeneath> open_scoped_parent(const ScopedPath& path);

// Turns the paths the page names into real absolute paths inside the fs scope.
class PathScope {
public:
    PathScope(shell::ResolvedAccess access, std::filesystem::path home,
              BaseDirectoryLookup base_directories);

    // Expands the base directory (the `baseDir` number, or a leading "$NAME"), makes the path
    // absolute, resolves it component by component as the kernel does (see
    // platform::fs::resolve_path), and only then checks the scope. A refusal reads
    // "forbidden path: …".
    Result<ScopedPath> resolve(std::string_view path, std::optional<int> base_dir,
                               LastComponent last = LastComponent::Target) const;

private:
    Result<std::filesystem::path> expand(std::string_view path, std::optional<int> base_dir) const;

    shell::ResolvedAccess access_;
    std::filesystem::path home_;
    BaseDirectoryLookup base_directories_;
};

} // namespace tarn::platform::extensions
