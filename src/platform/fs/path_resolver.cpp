/*
 * Turns a path into an absolute one by looking up its names one at a time, and finds the part of
 * one path below another. Names still to be looked up wait in a queue, while `resolved` holds the
 * link-free path so far. A link puts the names of its target at the front of the queue, so they
 * pass through the same checks as the rest. Text that is refused and errors of the system both
 * come back as a ResolveError.
 */
#include "platform/fs/path_resolver.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>

#include "platform/text/utf8.hpp"

namespace tarn::platform::fs {

namespace {

namespace stdfs = std::filesystem;

// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

std::unexpected<ResolveError> refused_text(TextRefusal refusal) {
    return std::unexpected(ResolveError{refusal == TextRefusal::NulByte
                                            ? std::string(kNulByteMessage)
                                            : "the path is not valid UTF-8",
                                        {},
                                        0,
                                        refusal});
}

std::unexpected<ResolveError> system_error(int error, const stdfs::path& at) {
    return std::unexpected(ResolveError{std::strerror(error), at, error, TextRefusal::None});
}

bool valid_utf8(std::string_view text) {
    return text::is_valid_utf8(text);
}

// `folder` (absolute) with `name` below it.
std::string joined(const std::string& folder, std::string_view name) {
    std::string path(folder);
    // "/" already ends in a slash, so "/" and "a" give "/a" and not "//a".
    if (!path.ends_with('/')) {
        path.push_back('/');
    }
    path.append(name.data(), name.size());
    return path;
}

// The folder holding `path` (absolute); "/" for "/" itself.
void drop_last_name(std::string& path) {
    // "/a/b" becomes "/a"; for "/a" the slash is at 0, and one character is kept so that "/"
    // remains.
    const std::size_t slash = path.rfind('/');
    path.resize(slash == 0 ? 1 : slash);
}

// The names between slashes; a trailing slash leaves an empty last name, so a link before it is
// followed.
void push_names_front(std::deque<std::string>& pending, std::string_view text) {
    std::deque<std::string> names;
    std::size_t start = text.starts_with('/') ? 1 : 0;
    // The loop also runs when `start` equals the size, so "a/b/" gives "a", "b" and "". The empty
    // names from doubled slashes are skipped by resolve_path.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        names.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

std::optional<std::string> read_link(const stdfs::path& link) {
    std::error_code error;
    stdfs::path target = stdfs::read_symlink(link, error);
    if (error) {
        // The error goes back through errno, which the caller must read before it calls anything
        // else.
        errno = error.value();
        return std::nullopt;
    }
    return target.native();
}

} // namespace

std::expected<ResolvedPath, ResolveError> resolve_path(std::string_view path,
                                                       const ResolveOptions& options) {
    if (path.find('\0') != std::string_view::npos) {
        return refused_text(TextRefusal::NulByte);
    }
    if (!valid_utf8(path)) {
        return refused_text(TextRefusal::NotUtf8);
    }
    if (path.empty()) {
        return system_error(ENOENT, {});
    }
    std::deque<std::string> pending;
    push_names_front(pending, path);
    if (!path.starts_with('/')) {
        std::error_code error;
        const stdfs::path base = options.base.empty() ? stdfs::current_path(error) : options.base;
        if (error) {
            return system_error(error.value(), {});
        }
        // The base goes through the queue as well, so links in it are resolved too.
        push_names_front(pending, base.native());
    }
    std::string resolved = "/";
    int missing_names = 0; // trailing names of `resolved` that do not exist
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            // `resolved` holds no followed link, so dropping its last name gives the real parent.
            // In "/a/gone/x/.." with "gone" missing, the count goes from 2 to 1; another ".."
            // brings it to 0, and names are looked up on disk again.
            missing_names = std::max(missing_names - 1, 0);
            drop_last_name(resolved);
            continue;
        }
        std::string candidate = joined(resolved, name);
        // Nothing can exist below a missing name, so no lookup is made.
        if (missing_names > 0) {
            ++missing_names;
            resolved = std::move(candidate);
            continue;
        }
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            const int error = errno;
            // ENOTDIR arises when a name is looked up below a plain file; it counts as missing,
            // just as ENOENT does.
            if ((error != ENOENT && error != ENOTDIR) || !options.allow_missing_tail) {
                return system_error(error, resolved);
            }
            missing_names = 1;
            resolved = std::move(candidate);
            continue;
        }
        // In "link/" the empty name is still waiting, so the link is not last and is followed
        // whatever follow_last says.
        const bool last = pending.empty();
        if (S_ISLNK(info.st_mode) && (!last || options.follow_last)) {
            // The count covers the whole path, not one chain: the 40th link is still followed and
            // the 41st fails.
            if (++links > kMaxLinks) {
                return system_error(ELOOP, resolved);
            }
            auto target = read_link(stdfs::path(candidate));
            if (!target) {
                const int error = errno;
                return system_error(error, resolved);
            }
            if (target->empty()) {
                return system_error(ENOENT, resolved);
            }
            if (!valid_utf8(*target)) {
                return refused_text(TextRefusal::NotUtf8);
            }
            // A relative target continues from the folder holding the link, which `resolved` still
            // names. If "/a/l" points to "../b", the names ".." and "b" are applied to "/a" and
            // give "/b".
            if (target->starts_with('/')) {
                resolved.assign(1, '/');
            }
            push_names_front(pending, *target);
            continue;
        }
        resolved = std::move(candidate);
    }
    return ResolvedPath{stdfs::path(std::move(resolved)), missing_names == 0};
}

// Compares whole names as they stand, without folding "..", so both paths should be resolved
// already. "/a/b/c" below "/a/b" gives "c", equal paths give an empty path, and "/a/bc" gives
// none.
std::optional<stdfs::path> relative_below(const stdfs::path& path, const stdfs::path& root) {
    auto inside = path.begin();
    for (auto part = root.begin(); part != root.end(); ++part) {
        if (part->empty()) {
            continue; // the trailing slash of "/x/"
        }
        if (inside == path.end() || *inside != *part) {
            return std::nullopt;
        }
        ++inside;
    }
    stdfs::path rest;
    for (; inside != path.end(); ++inside) {
        if (!inside->empty()) {
            rest /= *inside;
        }
    }
    return rest;
}

} // namespace tarn::platform::fs
