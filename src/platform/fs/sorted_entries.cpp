/*
 * Lists folders in two ways: by path with the standard directory iterator, and through an open
 * descriptor with readdir. Both take each entry's own type without following links, and both skip
 * an entry whose type cannot be read. The sorted forms compare the raw bytes of the names, so the
 * order does not depend on the locale.
 */
#include "platform/fs/sorted_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace tarn::platform::fs {

namespace {

namespace stdfs = std::filesystem;

// The entry's own type, asked of the folder when the listing does not carry it.
std::optional<stdfs::file_type> type_at(int folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        // DTTOIF turns the listing's type into stat mode bits, so one mapping serves both sources.
        return file_type_of(DTTOIF(entry.d_type));
    }
    struct stat info {};
    if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return file_type_of(info.st_mode);
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

} // namespace

stdfs::file_type file_type_of(mode_t mode) {
    // The mask drops the permission bits: mode 0100644 becomes 0100000, a regular file.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return stdfs::file_type::regular;
    case S_IFDIR:
        return stdfs::file_type::directory;
    case S_IFLNK:
        return stdfs::file_type::symlink;
    case S_IFIFO:
        return stdfs::file_type::fifo;
    case S_IFSOCK:
        return stdfs::file_type::socket;
    case S_IFCHR:
        return stdfs::file_type::character;
    case S_IFBLK:
        return stdfs::file_type::block;
    default:
        return stdfs::file_type::unknown;
    }
}

std::vector<FolderEntry> sorted_entries(const stdfs::path& folder) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    for (stdfs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from `error`, which would end the whole loop: one unreadable entry is skipped
        // and the listing goes on.
        std::error_code type_error;
        const auto type = it->symlink_status(type_error).type();
        if (!type_error) {
            entries.push_back({it->path(), type});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.path.filename().native() < b.path.filename().native();
    });
    return entries;
}

// Opening "." anew also gives the listing a read position of its own, so it starts at the first
// entry and leaves that of `folder` alone.
std::vector<NamedEntry> entries_at(int folder) {
    std::vector<NamedEntry> entries;
    // A listing needs a readable descriptor of its own: reopen the folder itself through `folder`.
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) {
        return entries;
    }
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(readable));
    // fdopendir takes over the descriptor only on success; after a failure it must be closed here,
    // while otherwise CloseListing closes it.
    if (!listing) {
        ::close(readable);
        return entries;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (const auto type = type_at(readable, *entry)) {
            // The name is copied because the next readdir may overwrite the entry.
            entries.push_back({std::string(name), *type});
        }
    }
    return entries;
}

std::vector<NamedEntry> sorted_entries_at(int folder) {
    auto entries = entries_at(folder);
    std::sort(entries.begin(), entries.end(),
              [](const NamedEntry& a, const NamedEntry& b) { return a.name < b.name; });
    return entries;
}

} // namespace tarn::platform::fs
