#include "tar_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <stdexcept>

namespace tarn::testing {

namespace {

struct archive_entry* make_entry(const ArchiveEntry& item) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
    archive_entry_set_mtime(entry, 1'700'000'000, 0);
    switch (item.kind) {
    case ArchiveEntry::Kind::File: {
        archive_entry_set_filetype(entry, AE_IFREG);
        const auto length = item.sparse_length != 0 ? item.sparse_length : item.content.size();
        archive_entry_set_size(entry, static_cast<la_int64_t>(length));
        if (item.sparse_length != 0) {
            archive_entry_sparse_add_entry(
                entry, static_cast<la_int64_t>(item.sparse_length - item.content.size()),
                static_cast<la_int64_t>(item.content.size()));
        }
        break;
    }
    case ArchiveEntry::Kind::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
    case ArchiveEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.link.c_str());
        break;
    case ArchiveEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.link.c_str());
        break;
    }
    return entry;
}

void write_entries(struct archive* writer, const std::filesystem::path& path,
                   const std::vector<ArchiveEntry>& entries) {
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
        archive_write_free(writer);
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& item : entries) {
        struct archive_entry* entry = make_entry(item);
        archive_write_header(writer, entry);
        if (item.kind == ArchiveEntry::Kind::File) {
            archive_write_data(writer, item.content.data(), item.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

} // namespace

void write_tar_gz(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    write_entries(writer, path, entries);
}

void write_tar_zst(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    struct archive* writer = archive_write_new();
    archive_write_add_filter_zstd(writer);
    archive_write_set_format_pax_restricted(writer);
    write_entries(writer, path, entries);
}

void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    write_entries(writer, path, entries);
}

} // namespace tarn::testing
