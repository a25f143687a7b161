/*
 * Creates a uniquely named folder inside the destination, moves its contents out on request and
 * deletes it with whatever is left when the object ends. The move lists the top-level names and
 * hands each to move_entry, which renames it or, where both sides hold a folder, descends into the
 * pair. Work goes through folder descriptors and single names, not full paths. The destination
 * descriptor is borrowed and must stay open for the object's whole life.
 */
#include "platform/archive/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/random/uuid.hpp"

namespace tarn::platform::archive {

namespace {

std::string os_text(int error) {
    return std::system_category().message(error);
}

// The names in `folder` (an O_PATH descriptor is enough), "." and ".." left out.
std::expected<std::vector<std::string>, int> names_in(int folder) {
    // An O_PATH descriptor cannot be read, so the same folder is opened again as ".", this time
    // for listing.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        // Saved first because close may overwrite errno. Only a successful fdopendir takes over
        // the descriptor, which closedir then closes.
        const int error = errno;
        ::close(fd);
        return std::unexpected(error);
    }
    // Collected in full before returning, so callers can rename entries without changing a folder
    // that is still being listed.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

bool is_folder_at(int folder, const std::string& name) {
    struct stat info {};
    // Not following links makes a symbolic link to a folder count as no folder, so a merge never
    // descends through one.
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

fs::UniqueFd open_folder_at(int folder, const std::string& name) {
    return fs::UniqueFd(
        ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Moves `name` of `from` into `to`; `shown` is its path for messages.
std::expected<void, std::string> move_entry(int from, int to, const std::string& name,
                                            const std::string& shown) {
    // With a/x staged and a/y already present, both sides have a folder a, so only x is moved and
    // y stays. The emptied staged folder remains for the destructor. If the destination has no a,
    // the whole tree moves in a single rename.
    if (is_folder_at(from, name) && is_folder_at(to, name)) {
        const auto source = open_folder_at(from, name);
        const auto target = open_folder_at(to, name);
        if (!source.valid() || !target.valid()) {
            return std::unexpected(fmt::format("{}: {}", shown, os_text(errno)));
        }
        auto children = names_in(source.get());
        if (!children) {
            return std::unexpected(fmt::format("{}: {}", shown, os_text(children.error())));
        }
        for (const auto& child : *children) {
            if (auto moved = move_entry(source.get(), target.get(), child, shown + "/" + child);
                !moved) {
                return moved;
            }
        }
        return {};
    }
    if (::renameat(from, name.c_str(), to, name.c_str()) != 0) {
        return std::unexpected(fmt::format("{}: {}", shown, os_text(errno)));
    }
    return {};
}

} // namespace

std::expected<StagingFolder, std::string> StagingFolder::create(int destination) {
    // Lying inside the destination keeps both on one file system, which renameat requires.
    std::string name = ".unpacking-" + random::new_uuid_v4();
    if (::mkdirat(destination, name.c_str(), 0700) != 0) {
        return std::unexpected(os_text(errno));
    }
    auto folder = open_folder_at(destination, name);
    if (!folder.valid()) {
        // Kept aside because removing the folder may change errno before the message is made.
        const int error = errno;
        fs::remove_tree_at(destination, name);
        return std::unexpected(os_text(error));
    }
    return StagingFolder(destination, std::move(name), std::move(folder));
}

StagingFolder::~StagingFolder() {
    // An object without a valid descriptor removes nothing.
    if (folder_.valid()) {
        folder_.close();
        fs::remove_tree_at(destination_, name_);
    }
}

std::expected<void, std::string> StagingFolder::move_into_destination() {
    auto names = names_in(folder_.get());
    if (!names) {
        return std::unexpected(os_text(names.error()));
    }
    for (const auto& name : *names) {
        if (auto moved = move_entry(folder_.get(), destination_, name, name); !moved) {
            return moved;
        }
    }
    return {};
}

} // namespace tarn::platform::archive
