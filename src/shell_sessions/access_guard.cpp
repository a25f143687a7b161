/*
 * Judges a shell command by its text and returns a refusal message, or nothing if no rule objects.
 * blocked_shell_command_path_message() gathers the rules and one guess at whether the command
 * writes into a GuardContext; refusal_in_script() then collects the paths the text names, expands
 * wildcards, and descends into scripts handed to inner shells. Each path goes to refusal_for(),
 * where blocked paths are tested before access roots, so a configured root can't open a blocked
 * path. The first refusal ends the walk.
 */
#include "shell_sessions/access_guard.hpp"

#include <glob.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "policies/mount/paths.hpp"
#include "policies/permissions.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "shell_sessions/inner_scripts.hpp"
#include "shell_sessions/path_candidates.hpp"

namespace tarn::shell_sessions {

namespace {

using workspace::WorkspaceAccessRootPayload;

// Plain fragments looked for in the lowercased command, so the spaces matter: " rm " doesn't match
// inside "farm x". The check is broad on purpose of its fragments alone: "ls 2>/dev/null" counts
// as writing because of ">".
constexpr std::array<std::string_view, 22> kWritePatterns = {">",
                                                             ">>",
                                                             " rm ",
                                                             " rm -",
                                                             "mv ",
                                                             "cp ",
                                                             "touch ",
                                                             "mkdir ",
                                                             "rmdir ",
                                                             "sed -i",
                                                             "tee ",
                                                             "npm install",
                                                             "pnpm install",
                                                             "yarn install",
                                                             "cargo add",
                                                             "git commit",
                                                             "git reset",
                                                             "git checkout",
                                                             "git clean",
                                                             "git apply",
                                                             "prettier --write",
                                                             "apply_patch"};

// Looked for only in commands that run inline Python, as these fragments could otherwise be mere
// search text.
constexpr std::array<std::string_view, 5> kPythonWrites = {".write_text(", ".write_bytes(",
                                                           ".unlink(", ".mkdir(", ".touch("};
// The mode argument after a comma and a space, in either quote style, as in open(p, "w"). It
// counts only if "open(" occurs too.
constexpr std::array<std::string_view, 6> kOpenModes = {", \"w\"", ", 'w'",   ", \"a\"",
                                                        ", 'a'",   ", \"x\"", ", 'x'"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& fragments) {
    for (const auto fragment : fragments) {
        if (text.find(fragment) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::string blocked_message(const std::string& shown) {
    return fmt::format("Access denied: shell command references blocked path '{}'. Host shell is "
                       "real device access, but obvious blocked paths stay hard-blocked.",
                       shown);
}

// Tries three readings of a pattern, ignoring ASCII case: a whole path component, then the stem or
// extension of the file name, then a run of components inside the path.
bool matches_blocked_pattern(const std::filesystem::path& candidate, std::string_view raw_pattern) {
    const std::string pattern = platform::text::ascii_lower(platform::text::trim(raw_pattern));
    // An empty needle would be found at position 0 of the text, with '/' next to it, and so would
    // block every absolute path.
    if (pattern.empty()) {
        return false;
    }
    for (const auto& part : candidate) {
        if (platform::text::ascii_lower(policies::mount::path_text(part)) == pattern) {
            return true;
        }
    }
    // Only for patterns without a separator: "id_rsa" also covers "id_rsa.pub", and "pem" covers
    // "server.pem".
    if (pattern.find_first_of("/\\") == std::string::npos) {
        const std::string name =
            platform::text::ascii_lower(policies::mount::path_text(candidate.filename()));
        if (name == pattern || name.starts_with(pattern + ".") || name.ends_with("." + pattern)) {
            return true;
        }
    }
    const std::string text = normalized_shell_path_text(policies::mount::path_text(candidate));
    const std::string needle = normalized_shell_path_text(pattern);
    // A hit counts only between component borders: ".aws/credentials" matches in
    // "/home/u/.aws/credentials" but not in "/home/u/x.aws/credentials". After a rejected hit the
    // search resumes one character on, so a later proper hit is still found.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        const auto end = at + needle.size();
        if ((at == 0 || text[at - 1] == '/') && (end == text.size() || text[end] == '/')) {
            return true;
        }
    }
    return false;
}

// The candidate and, for a pattern, every existing path it expands to: the shell expands
// `~/.ss*/id_*` before the command sees it.
std::vector<std::filesystem::path> with_glob_matches(const std::filesystem::path& candidate) {
    // The literal text stays in the list, so a pattern that matches nothing on disk is still
    // checked as written.
    std::vector<std::filesystem::path> paths{candidate};
    const std::string text = candidate.string();
    if (text.find_first_of("*?[") == std::string::npos) {
        return paths;
    }
    glob_t matches{};
    // Order is irrelevant because every result is checked, hence no sorting. If the expansion
    // fails, only the literal candidate remains.
    if (::glob(text.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
        // Each path copies its string, since globfree() releases the originals below.
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
            paths.emplace_back(matches.gl_pathv[i]);
        }
    }
    ::globfree(&matches);
    return paths;
}

// What one command is checked against.
struct GuardContext {
    // The references are borrowed from the caller's arguments, so a context must not outlive the
    // call that builds it. The withheld list is held by value.
    const std::filesystem::path& cwd;
    const policies::mount::MountAllowlist& allowlist;
    const AccessRoots& roots;
    OutsideReads outside_reads;
    // Decided once from the outermost command text and shared by all nested scripts, so a write
    // found anywhere in that text applies to each path.
    bool may_write;
    std::vector<std::filesystem::path> withheld;
};

// Declared ahead because refusal_in_script() calls it; the definition follows in the second
// unnamed namespace, which is the same namespace within this source file.
std::optional<std::string> refusal_for(const std::filesystem::path& candidate,
                                       const GuardContext& context);

// Scripts handed on to a shell are read too, a few levels deep.
constexpr int kMaxScriptDepth = 4;

// Checks a script's own paths first and only then the scripts inside it. Nested scripts use the
// same working directory and context as the outer command.
std::optional<std::string> refusal_in_script(std::string_view script, const GuardContext& context,
                                             int depth) {
    for (const auto& named : obvious_shell_path_candidates(script, context.cwd)) {
        for (const auto& candidate : with_glob_matches(named)) {
            if (auto refusal = refusal_for(candidate, context)) {
                return refusal;
            }
        }
    }
    // Bounds the recursion. The command itself is depth 0, so its paths and those of up to four
    // nested levels are checked.
    if (depth == kMaxScriptDepth) {
        return std::nullopt;
    }
    for (const auto& inner : inner_shell_scripts(script)) {
        if (auto refusal = refusal_in_script(inner, context, depth + 1)) {
            return refusal;
        }
    }
    return std::nullopt;
}

} // namespace

// Guesses from the text alone, without parsing: a true result means a writing fragment was seen,
// not that the command will write.
bool shell_command_may_write(std::string_view command) {
    const std::string lowered = platform::text::ascii_lower(command);
    // For an empty or blank command find_first_not_of() returns npos; capping it at the size keeps
    // substr() from throwing and gives an empty view.
    const std::string_view leading_trimmed = std::string_view(lowered).substr(
        std::min(lowered.size(), lowered.find_first_not_of(" \t\r\n")));
    const std::string_view both_trimmed = platform::text::trim(lowered);
    for (const auto pattern : kWritePatterns) {
        const auto bare = platform::text::trim(pattern);
        // The trimmed form catches a command at the very start, where the pattern's leading space
        // is missing: "rm -rf x" doesn't contain " rm " but starts with "rm". It is a prefix test,
        // so a longer word with the same beginning counts too.
        if (lowered.find(pattern) != std::string::npos || leading_trimmed.starts_with(bare) ||
            both_trimmed == bare) {
            return true;
        }
    }
    const bool inline_python = lowered.find("python -c") != std::string::npos ||
                               lowered.find("python3 -c") != std::string::npos;
    // For example, python -c "open('f', 'w')" contains both "open(" and ", 'w'", so it counts as
    // writing.
    return inline_python &&
           (contains_any(lowered, kPythonWrites) ||
            (lowered.find("open(") != std::string::npos && contains_any(lowered, kOpenModes)));
}

// Gives nothing when the path can't be resolved, and callers must decide what that means. A
// relative path is taken from the process's current directory, not from the command's, so command
// paths should arrive already joined to theirs.
std::optional<std::filesystem::path>
normalize_shell_access_path(const std::filesystem::path& path) {
    std::error_code error;
    const auto absolute = path.is_absolute() ? path : std::filesystem::absolute(path, error);
    auto resolved = policies::mount::canonicalize_with_missing_tail(absolute);
    if (!resolved) {
        return std::nullopt;
    }
    return std::move(*resolved);
}

// Both sides are resolved first, so a root reached through a link compares equal to its target. If
// either side can't be resolved, the answer is false.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto resolved_path = normalize_shell_access_path(path);
    const auto resolved_root = normalize_shell_access_path(root);
    return resolved_path && resolved_root &&
           policies::mount::path_starts_with(*resolved_path, *resolved_root);
}

// For comparison only: "C:\Users\Me" becomes "c:/users/me", which no longer names the same file on
// a case-sensitive system.
std::string normalized_shell_path_text(std::string_view text) {
    std::string normalized = platform::text::ascii_lower(text);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    return normalized;
}

// Shortens a path under the working directory for messages: with "/home/u/p" as cwd,
// "/home/u/p/./src/" is shown as "src". Paths elsewhere are shown in full.
std::string display_shell_path_candidate(const std::filesystem::path& candidate,
                                         const std::filesystem::path& cwd) {
    if (policies::mount::path_starts_with(candidate, cwd)) {
        // The remainder's parts, without "." parts or a trailing separator.
        std::filesystem::path remainder;
        auto part = candidate.begin();
        for (auto prefix = cwd.begin(); prefix != cwd.end() && part != candidate.end(); ++prefix) {
            // A trailing separator in cwd yields an empty last part with no counterpart in the
            // candidate. Counting it would swallow a real part: "/w/a" under "/w/" would lose its
            // "a".
            if (prefix->empty()) {
                continue;
            }
            ++part;
        }
        for (; part != candidate.end(); ++part) {
            if (!part->empty() && *part != ".") {
                remainder /= *part;
            }
        }
        return policies::mount::path_text(remainder);
    }
    return policies::mount::path_text(candidate);
}

// Picks the most specific root by the length of its path text, so a nested root overrides its
// parent: with "/w" and "/w/ref" configured, "/w/ref/x" gets the rights of "/w/ref".
std::optional<WorkspaceAccessRootPayload>
find_access_root_for_path(const AccessRoots& roots, const std::filesystem::path& path) {
    std::optional<WorkspaceAccessRootPayload> winner;
    for (const auto& root : roots) {
        const auto trimmed = platform::text::trim(root.path);
        if (trimmed.empty() || !path_is_inside(path, std::filesystem::path(trimmed))) {
            continue;
        }
        // On equal length the later entry wins, so the order of the roots matters for duplicates.
        if (!winner || root.path.size() >= winner->path.size()) {
            winner = root;
        }
    }
    return winner;
}

// Nothing returned means that no rule objected to the paths found in the text.
std::optional<std::string>
blocked_shell_command_path_message(std::string_view command, const std::filesystem::path& cwd,
                                   const policies::mount::MountAllowlist& allowlist,
                                   const AccessRoots& roots, OutsideReads outside_reads) {
    const GuardContext context{cwd,
                               allowlist,
                               roots,
                               outside_reads,
                               shell_command_may_write(command),
                               host_shell_standing_confinement().withheld};
    return refusal_in_script(command, context, 0);
}

namespace {

std::optional<std::string> refusal_for(const std::filesystem::path& candidate,
                                       const GuardContext& context) {
    // Refusals name the path as the command gave it, even when a resolved or unescaped form
    // triggered them.
    const std::string shown = display_shell_path_candidate(candidate, context.cwd);
    // The name as written and where it really leads (a link inside a root may point at a key).
    std::vector<std::filesystem::path> forms{candidate};
    // If resolving fails, the candidate is still checked in its written form.
    if (auto resolved = normalize_shell_access_path(candidate)) {
        forms.push_back(std::move(*resolved));
    }
    // The shell drops a backslash before an ordinary letter: ~/.s\sh is ~/.ssh.
    std::string unescaped = candidate.string();
    std::erase(unescaped, '\\');
    // Added only if removing backslashes changed something, which avoids checking the same form
    // twice.
    if (unescaped != candidate.string()) {
        forms.emplace_back(unescaped);
    }
    // One form hitting one rule is enough to refuse. The built-in blocks, the allowlist's patterns
    // and the withheld folders are tried for each form in turn.
    for (const auto& form : forms) {
        if (policies::is_path_blocked(policies::mount::path_text(form))) {
            return blocked_message(shown);
        }
        for (const auto& pattern : context.allowlist.blocked_patterns) {
            if (matches_blocked_pattern(form, pattern)) {
                return blocked_message(shown);
            }
        }
        for (const auto& withheld : context.withheld) {
            if (path_is_inside(form, withheld)) {
                return blocked_message(shown);
            }
        }
    }
    // The lookup resolves the candidate, so a link inside a root that leads elsewhere is judged by
    // its target.
    const auto root = find_access_root_for_path(context.roots, candidate);
    if (!root) {
        // Only commands judged not to write get past this point without a root, and only under
        // LeftToKernel. A suspected write outside the roots is refused in either mode.
        if (context.outside_reads == OutsideReads::LeftToKernel && !context.may_write) {
            return std::nullopt;
        }
        return fmt::format(
            "Access denied: shell command references path '{}' outside the configured "
            "directories.",
            shown);
    }
    // The write flag belongs to the command, not to one path: "cp /ref/a /work/b" is refused if
    // /ref is read-only, although /ref/a would only be read.
    if (context.may_write && !root->read_write) {
        return fmt::format("Access denied: shell command may write to read-only directory '{}'.",
                           shown);
    }
    return std::nullopt;
}

} // namespace

} // namespace tarn::shell_sessions
