#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::platform::fs {

struct ResolveOptions {
    // The absolute folder a relative path starts from; empty means the current folder.
    std::filesystem::path base;
    // Names past the first missing entry are kept as written instead of failing.
    bool allow_missing_tail = false;
    // A link in the last place is followed (reads, writes); otherwise kept (lstat, remove, rename).
    // A trailing slash always follows it, as the kernel does.
    bool follow_last = true;
};

struct ResolvedPath {
    // Absolute, holding no "." or "..", and no link except a kept last one.
    std::filesystem::path path;
    bool exists = false;
};

// Why a text was refused before any lookup.
enum class TextRefusal { None, NulByte, NotUtf8 };

// The message of a path text refused for a NUL byte, which the system would cut the path at.
inline constexpr std::string_view kNulByteMessage = "the path holds a NUL byte";

struct ResolveError {
    // The system's message ("No such file or directory", "Too many levels of symbolic links"), or
    // "the path holds a NUL byte" / "the path is not valid UTF-8".
    std::string message;
    // The deepest location the walk had reached.
    std::filesystem::path at;
    // The system's error number; 0 when the text itself was refused.
    int code = 0;
    TextRefusal refusal = TextRefusal::None;
};

// Resolves `path` one component at a time as the kernel would: each link is read and its target
// walked in place, so a ".." after a link leaves the link's target, never the link's folder.
// Dangling links lead to their (missing) target; more than 40 links is a loop. With a missing
// tail allowed, a name that does not exist (or lies below a file) is kept as written, and a ".."
// after it drops it again; walking then resumes on disk, links included. A text holding a NUL
// byte or ill-formed UTF-8, and link targets holding ill-formed UTF-8, are refused.
std::expected<ResolvedPath, ResolveError> resolve_path(std::string_view path,
                                                       const ResolveOptions& options = {});

// `path` relative to `root` when it is `root` or below it, component by component; both must be
// resolved. Empty when `path` is `root`; none when it lies elsewhere.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& path,
                                                    const std::filesystem::path& root);

} // namespace tarn::platform::fs
