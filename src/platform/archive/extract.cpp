/*
 * Unpacks an archive through libarchive into a staging folder, then moves the result into the
 * destination. The input, reader, root and staging folder are opened in that order by
 * extract_with; unpack_entries then walks the headers, turns names into relative paths with
 * path_below and passes them to write_entry. Folders, regular files and both kinds of link are
 * handled separately there, and all but folders clear their old name through fresh_entry. One
 * ExtractBudget is shared by the whole run and charged before the entry or bytes it counts are
 * written. Inner helpers return plain text, which the outer ones wrap with the stage that failed.
 */
#include "platform/archive/extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/archive/staging.hpp"
#include "platform/fs/beneath.hpp"

namespace tarn::platform::archive {

namespace {

namespace fs = platform::fs;
using Failure = std::unexpected<ExtractFailure>;

// Signed because it is compared with the result of std::distance. A path of 128 components passes
// and one of 129 is refused.
constexpr std::ptrdiff_t kMaxDepth = 128;
constexpr std::size_t kReadBlock = 32 * 1024;

Failure open_failure(std::string cause) {
    return Failure(ExtractFailure{ExtractFailure::Stage::Open, std::move(cause)});
}

Failure extract_failure(std::string cause) {
    return Failure(ExtractFailure{ExtractFailure::Stage::Extract, std::move(cause)});
}

struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

// `name` as a path below the destination: relative, without "..", "." and empty components
// dropped. None when it would leave the destination.
std::optional<std::filesystem::path> path_below(std::string_view name) {
    // An empty name is refused here, whereas "." or "./" passes and yields an empty path. Callers
    // therefore have to handle both no value and an empty path.
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    std::filesystem::path below;
    // Cuts off one component per round: "a/./b//c/" yields a/b/c. A ".." is refused even where the
    // path would stay inside, as in "a/../b", so nothing has to be resolved against folders on
    // disk.
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view component = name.substr(0, slash);
        // Without a slash left, find gives npos, and adding 1 to that would wrap to 0 and repeat
        // the same component forever.
        name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
        if (component == "..") {
            return std::nullopt;
        }
        if (!component.empty() && component != ".") {
            below /= std::string(component);
        }
    }
    return below;
}

std::string os_text(int error) {
    return std::system_category().message(error);
}

// The reader's description of its last failure; some failures leave none.
std::string reader_error(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "the archive is damaged";
}

// The folder holding `below` (created with missing parents) and the entry's last name, after
// removing what stood there so that the new entry never writes through an old one.
std::expected<fs::EntryBeneath, std::string> fresh_entry(int root,
                                                         const std::filesystem::path& below) {
    // For "a/b/c" this creates a and a/b; for a bare "c" there is no parent to create. Parents
    // need not have entries of their own in the archive, so they get the default mode 0755.
    if (below.has_parent_path()) {
        if (auto made = fs::make_directories_beneath(root, below.parent_path(), 0755); !made) {
            return std::unexpected(made.error().message());
        }
    }
    auto entry = fs::open_parent_beneath(root, below);
    if (!entry) {
        return std::unexpected(entry.error().message());
    }
    // With flags 0, unlinkat removes a file or the link itself but refuses a folder, so a file or
    // link entry cannot take the place of an unpacked folder. ENOENT just means the name was free.
    if (::unlinkat(entry->folder.get(), entry->name.c_str(), 0) != 0 && errno != ENOENT) {
        return std::unexpected(os_text(errno));
    }
    return std::move(*entry);
}

std::expected<void, std::string> write_regular_file(struct archive* reader,
                                                    struct archive_entry* entry, int root,
                                                    const std::filesystem::path& below,
                                                    ExtractBudget& budget) {
    auto place = fresh_entry(root, below);
    if (!place) {
        return std::unexpected(place.error());
    }
    // The mask drops the set-user-ID, set-group-ID and sticky bits. A mode without write
    // permission, such as 0444, does not hinder the writes below, because the descriptor is
    // already open for writing.
    const mode_t mode = archive_entry_perm(entry) & 0777;
    // O_EXCL makes the call fail if anything has appeared under the name since fresh_entry removed
    // it, and O_NOFOLLOW refuses a symbolic link there.
    fs::UniqueFd file(::openat(place->folder.get(), place->name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) {
        return std::unexpected(os_text(errno));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // The file's length so far; a block past it (after a hole, too) counts what it adds.
    std::uint64_t end = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // libarchive's codes fall as severity rises, so this lets warnings through and stops on
        // failed and fatal results.
        if (status < ARCHIVE_WARN) {
            return std::unexpected(reader_error(reader));
        }
        // Must come before the cast below, which would turn a negative offset into a huge unsigned
        // one.
        if (offset < 0) {
            return std::unexpected(std::string("negative data offset"));
        }
        // With end at 0, a block of 10 bytes at offset 100 ends at 110 and charges 110, hole
        // included. A next block of 5 bytes at 110 charges only 5, and one lying wholly below end
        // charges nothing.
        const std::uint64_t block_end = static_cast<std::uint64_t>(offset) + size;
        if (block_end > end) {
            if (auto counted = budget.add_bytes(block_end - end); !counted) {
                return counted;
            }
            end = block_end;
        }
        const auto* bytes = static_cast<const char*>(block);
        std::size_t written = 0;
        // One pwrite may store only part of the block, so the loop goes on from the bytes already
        // written. An interrupted call counts as zero bytes and is repeated. Writing at explicit
        // offsets leaves gaps between blocks as holes.
        while (written < size) {
            const ssize_t put = ::pwrite(file.get(), bytes + written, size - written,
                                         offset + static_cast<off_t>(written));
            if (put < 0 && errno != EINTR) {
                return std::unexpected(os_text(errno));
            }
            written += put < 0 ? 0 : static_cast<std::size_t>(put);
        }
    }
    // Set after the last write, since each write would move the modification time forward again.
    // UTIME_OMIT leaves the access time as it is.
    if (archive_entry_mtime_is_set(entry) != 0) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(file.get(), times);
    }
    // Closed by hand so that a write error the system reports only at close still fails the entry.
    if (file.close() != 0) {
        return std::unexpected(os_text(errno));
    }
    return {};
}

std::expected<void, std::string> write_entry(struct archive* reader, struct archive_entry* entry,
                                             int root, const std::filesystem::path& below,
                                             ExtractBudget& budget) {
    const std::string name = below.string();
    // Tested before the file type, because a hard link is recorded as a property of the entry and
    // not as a type of its own.
    if (const char* target = archive_entry_hardlink(entry)) {
        // A hard link target is a name within the archive, so it follows the same rules as an
        // entry name and is looked up below the staging root. It can thus reach only entries
        // unpacked earlier. An empty path such as "." gives is refused too, as it names no file.
        auto target_below = path_below(target);
        if (!target_below || target_below->empty()) {
            return std::unexpected(fmt::format("{}: link target leaves the destination", name));
        }
        auto source = fs::open_parent_beneath(root, *target_below);
        auto place = fresh_entry(root, below);
        if (!source || !place) {
            return std::unexpected(
                fmt::format("{}: {}", name, source ? place.error() : source.error().message()));
        }
        // Flags 0 links a symbolic link itself rather than what it points to.
        if (::linkat(source->folder.get(), source->name.c_str(), place->folder.get(),
                     place->name.c_str(), 0) != 0) {
            return std::unexpected(fmt::format("{}: {}", name, os_text(errno)));
        }
        return {};
    }
    switch (archive_entry_filetype(entry)) {
    // The owner always gets full access, since later entries may have to be created inside: a
    // stored 0555 becomes 0755.
    case AE_IFDIR: {
        auto made =
            fs::make_directories_beneath(root, below, (archive_entry_perm(entry) & 0777) | 0700);
        if (!made) {
            return std::unexpected(fmt::format("{}: {}", name, made.error().message()));
        }
        return {};
    }
    case AE_IFREG: {
        auto written = write_regular_file(reader, entry, root, below, budget);
        if (!written) {
            return std::unexpected(fmt::format("{}: {}", name, written.error()));
        }
        return {};
    }
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        // A missing target becomes empty text, which path_below refuses, so symlinkat below is
        // never given a null pointer.
        const std::string_view text = target == nullptr ? "" : target;
        // Used only as a check: the link stores the target as the archive spells it. The target is
        // read relative to the link's own folder, and without a leading slash or ".." it can only
        // lead downwards from there. Unlike for hard links, an empty path is accepted, so "." may
        // be a target.
        auto target_below = path_below(text);
        if (!target_below) {
            return std::unexpected(fmt::format("{}: link target leaves the destination", name));
        }
        auto place = fresh_entry(root, below);
        if (!place) {
            return std::unexpected(fmt::format("{}: {}", name, place.error()));
        }
        if (::symlinkat(target, place->folder.get(), place->name.c_str()) != 0) {
            return std::unexpected(fmt::format("{}: {}", name, os_text(errno)));
        }
        return {};
    }
    default:
        return std::unexpected(fmt::format("{}: unsupported entry type", name));
    }
}

// Every entry of the archive written beneath `root`.
std::expected<void, ExtractFailure> unpack_entries(struct archive* reader, int root,
                                                   ExtractBudget& budget) {
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            return {};
        }
        if (status < ARCHIVE_WARN) {
            return extract_failure(reader_error(reader));
        }
        // Charged before the name is looked at, so root entries that are skipped below count as
        // well.
        if (auto counted = budget.add_entry(); !counted) {
            return extract_failure(std::move(counted.error()));
        }
        const char* raw_name = archive_entry_pathname(entry);
        const std::string_view name = raw_name == nullptr ? "" : raw_name;
        auto below = path_below(name);
        if (!below) {
            return extract_failure(fmt::format("{}: entry leaves the destination", name));
        }
        if (std::distance(below->begin(), below->end()) > kMaxDepth) {
            return extract_failure(fmt::format("{}: entry is nested too deeply", name));
        }
        // Archives often hold "./" for their top folder. That folder exists already and is
        // skipped, while any other type needs a name to be created under.
        if (below->empty()) {
            if (archive_entry_filetype(entry) == AE_IFDIR) {
                continue;
            }
            return extract_failure(fmt::format("{}: entry has no name", name));
        }
        if (auto written = write_entry(reader, entry, root, *below, budget); !written) {
            return extract_failure(std::move(written.error()));
        }
    }
}

// A reader of the named format, or of every tar and zip form when none is named.
Reader reader_for(std::optional<ArchiveFormat> format) {
    Reader reader(archive_read_new());
    if (!format) {
        archive_read_support_filter_all(reader.get());
    } else if (*format == ArchiveFormat::TarGz) {
        archive_read_support_filter_gzip(reader.get());
    } else if (*format == ArchiveFormat::TarZst) {
        archive_read_support_filter_zstd(reader.get());
    }
    // An empty optional compares unequal to Zip, so this branch also runs when no format is named.
    if (format != ArchiveFormat::Zip) {
        archive_read_support_format_tar(reader.get());
        archive_read_support_format_gnutar(reader.get());
    }
    if (!format || *format == ArchiveFormat::Zip) {
        archive_read_support_format_zip(reader.get());
    }
    return reader;
}

std::expected<void, ExtractFailure> extract_with(const std::filesystem::path& archive,
                                                 const std::filesystem::path& destination,
                                                 std::optional<ArchiveFormat> format,
                                                 const ExtractLimits& limits) {
    // Declared before the reader, and therefore closed after it, because the reader goes on
    // reading from this descriptor throughout the unpacking.
    fs::UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        return open_failure(fmt::format("{}: {}", archive.string(), os_text(errno)));
    }
    Reader reader = reader_for(format);
    if (archive_read_open_fd(reader.get(), file.get(), kReadBlock) != ARCHIVE_OK) {
        return open_failure(reader_error(reader.get()));
    }
    // Has to outlive the staging folder, which keeps the bare descriptor number and uses it again
    // in its destructor. The order of declaration ensures that.
    auto root = fs::open_root(destination);
    if (!root) {
        return open_failure(fmt::format("{}: {}", destination.string(), root.error().message()));
    }
    auto staging = StagingFolder::create(root->get());
    if (!staging) {
        return open_failure(fmt::format("{}: {}", destination.string(), staging.error()));
    }
    // The size of the archive file as stored on disk is the base for the ratio limit.
    ExtractBudget budget(limits, static_cast<std::uint64_t>(info.st_size));
    if (auto unpacked = unpack_entries(reader.get(), staging->get(), budget); !unpacked) {
        return unpacked;
    }
    // Reached only after the end of the archive was read without a failure, so existing files in
    // the destination are untouched until then.
    if (auto moved = staging->move_into_destination(); !moved) {
        return extract_failure(std::move(moved.error()));
    }
    return {};
}

} // namespace

std::expected<void, ExtractFailure> extract_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& destination,
                                                    const ExtractLimits& limits) {
    return extract_with(archive, destination, std::nullopt, limits);
}

std::expected<void, ExtractFailure> extract_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& destination,
                                                    ArchiveFormat format,
                                                    const ExtractLimits& limits) {
    return extract_with(archive, destination, format, limits);
}

} // namespace tarn::platform::archive
