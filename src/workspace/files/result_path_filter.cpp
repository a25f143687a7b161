#include "workspace/files/result_path_filter.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/text/utf8.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;

namespace {

// Lookups in one folder before it is listed instead. While rg walks, a lookup costs 1-3 us and a
// listing about 20 us, so a folder with only a few hits is cheaper looked up name by name; rg
// read the whole folder itself, so a listing never costs much more than the search already did.
constexpr std::size_t kLookupsBeforeListing = 4;

// Whether a relative folder text has a "." or ".." among its parts.
bool has_dot_part(std::string_view folder) {
    while (!folder.empty()) {
        const std::size_t end = folder.find('/');
        const std::string_view part = folder.substr(0, end);
        if (part == "." || part == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        folder.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

bool is_result_path_blocked(const fs::path& directory, std::string_view printed,
                            const policies::mount::MountAllowlist& allowlist) {
    return ResultPathFilter(directory, allowlist).blocked(printed);
}

bool ResultPathFilter::blocked(std::string_view printed) {
    if (judged_any_ && printed == last_printed_) {
        return last_verdict_;
    }
    join_into(joined_, directory_, printed);
    const auto real = real_path(printed);
    last_verdict_ = policies::mount::is_path_blocked_by_policy(joined_, real, patterns_) ||
                    (real && kept_.withholds(*real));
    last_printed_ = printed;
    judged_any_ = true;
    return last_verdict_;
}

// Texts are joined as std::filesystem::path joins them, without taking them apart into parts.
void ResultPathFilter::join_into(std::string& text, std::string_view folder,
                                 std::string_view name) {
    if (name.starts_with('/')) {
        text = name;
        return;
    }
    text.reserve(folder.size() + 1 + name.size());
    text = folder;
    if (!text.empty() && !text.ends_with('/')) {
        text += '/';
    }
    text += name;
}

std::string ResultPathFilter::joined_text(std::string_view folder, std::string_view name) {
    std::string text;
    join_into(text, folder, name);
    return text;
}

std::optional<std::string> ResultPathFilter::in_full(std::string_view printed) const {
    auto real =
        policies::mount::canonicalize_with_missing_tail(fs::path(joined_text(directory_, printed)));
    return real ? std::optional<std::string>(real->native()) : std::nullopt;
}

std::optional<std::string> ResultPathFilter::real_path(std::string_view printed) {
    const std::size_t slash = printed.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? printed : printed.substr(slash + 1);
    // Only a plain last name below a plain folder takes the short way; anything else, and a last
    // name that is a link, is resolved in full.
    if (printed.starts_with('/') || name.empty() || name == "." || name == ".." ||
        name.find('\0') != std::string_view::npos || !platform::text::is_valid_utf8(name)) {
        return in_full(printed);
    }
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : printed.substr(0, slash);
    if (has_dot_part(parent)) {
        return in_full(printed);
    }
    Folder& folder = real_folder(parent);
    if (!folder.real) {
        return in_full(printed);
    }
    auto below = plain_name_below(folder, name);
    return below ? std::move(below) : in_full(printed);
}

ResultPathFilter::Folder& ResultPathFilter::real_folder(std::string_view folder) {
    if (const auto found = folders_.find(folder); found != folders_.end()) {
        return found->second;
    }
    Folder resolved;
    const std::size_t slash = folder.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    if (!name.empty()) {
        Folder& above = real_folder(slash == std::string_view::npos ? std::string_view()
                                                                    : folder.substr(0, slash));
        if (above.real) {
            resolved.real = plain_name_below(above, name);
        }
    }
    if (!resolved.real) {
        resolved.real = in_full(folder);
    }
    // References to the map's elements stay valid as it grows.
    return folders_.emplace(folder, std::move(resolved)).first->second;
}

int ResultPathFilter::folder_fd(const std::string& real_folder) {
    for (const OpenFolder& open : open_folders_) {
        if (open.fd.valid() && open.path == real_folder) {
            return open.fd.get();
        }
    }
    // The folder is resolved and holds no link, so opening it walks what the full path would;
    // from its parent's descriptor, when that is open, the walk is one name long. It is open for
    // reading, so that its listing needs no descriptor of its own (rg could not search a folder it
    // cannot read).
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const std::size_t slash = real_folder.rfind('/');
    int parent = -1;
    if (slash != std::string::npos && slash > 0 && slash + 1 < real_folder.size()) {
        const std::string_view parent_path(real_folder.data(), slash);
        for (const OpenFolder& open : open_folders_) {
            if (open.fd.valid() && open.path == parent_path) {
                parent = open.fd.get();
                break;
            }
        }
    }
    platform::fs::UniqueFd fd(parent >= 0
                                  ? ::openat(parent, real_folder.c_str() + slash + 1, kFlags)
                                  : ::open(real_folder.c_str(), kFlags));
    if (!fd.valid()) {
        return -1;
    }
    OpenFolder& slot = open_folders_[next_open_folder_];
    next_open_folder_ = (next_open_folder_ + 1) % open_folders_.size();
    slot = {real_folder, std::move(fd)};
    return slot.fd.get();
}

int ResultPathFilter::lstat_below(const std::string& real_folder, const std::string& candidate,
                                  struct stat& info) {
    const int folder = folder_fd(real_folder);
    if (folder < 0) {
        return ::lstat(candidate.c_str(), &info);
    }
    // The candidate ends with the name, so its tail is the name's C string.
    const std::size_t name_at = candidate.rfind('/') + 1;
    return ::fstatat(folder, candidate.c_str() + name_at, &info, AT_SYMLINK_NOFOLLOW);
}

std::optional<ResultPathFilter::NameSet>
ResultPathFilter::unsure_names_in(const std::string& real_folder) {
    const int folder = folder_fd(real_folder);
    // Folder texts that reach one real folder share its descriptor, so each listing rewinds it.
    if (folder < 0 || ::lseek(folder, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    NameSet unsure;
    std::array<char, 32768> entries;
    for (;;) {
        const ssize_t got = ::getdents64(folder, entries.data(), entries.size());
        if (got <= 0) {
            return got == 0 ? std::optional<NameSet>(std::move(unsure)) : std::nullopt;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                unsure.emplace(entry->d_name);
            }
            at += entry->d_reclen;
        }
    }
}

std::optional<std::string> ResultPathFilter::plain_name_below(Folder& folder,
                                                              std::string_view name) {
    const std::string& real_folder = *folder.real;
    std::string candidate = joined_text(real_folder, name);
    // A name the listing shows as no link, or does not show at all, is what its lookup would
    // find: a plain name, or a missing one kept as written.
    if (folder.unsure_names && !folder.unsure_names->contains(name)) {
        return candidate;
    }
    struct stat info {};
    const bool found = lstat_below(real_folder, candidate, info) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR) {
        folder.listable = false;
        return std::nullopt;
    }
    if (folder.listable && ++folder.lookups == kLookupsBeforeListing) {
        folder.unsure_names = unsure_names_in(real_folder);
    }
    // A missing name is kept as written, as the full walk keeps it.
    if (found && S_ISLNK(info.st_mode)) {
        return std::nullopt;
    }
    return candidate;
}

} // namespace tarn::workspace::files
