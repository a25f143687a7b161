/*
 * Lists and reads the files of one skill folder, and refuses both when the folder holds no regular
 * SKILL.md. A listing labels entries by type and extension without looking at their bytes. A read
 * goes in a fixed order: the requested path is cleaned as text, checked on disk, resolved to
 * canonical form and opened beneath the canonical folder, then streamed through a UTF-8 checker
 * and a LineRange. The text checks come first, so a path with ".." is refused before the disk is
 * asked about it.
 */
#include "skills/installed/files.hpp"
#include "platform/try.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/sorted_walk.hpp"
#include "skills/installed/line_range.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntries = 512;
// Counted in UTF-8 characters, not bytes, so the kept text can take up to 256,000 bytes.
constexpr std::size_t kCharBudget = 64'000;
// A piece may end in the middle of a character or a line, so whatever takes the pieces has to
// carry its state from one to the next.
constexpr std::size_t kReadBuffer = 8192;
// Compared with the output of display_path, hence relative to the folder and written with forward
// slashes.
constexpr std::string_view kSnapshot = ".vesk/source-playbook.json";
constexpr std::string_view kNoSkillFile = "Choose a skill folder that contains a SKILL.md file.";

// Entries must be lower case, as the path is lowered before the comparison. The array size must
// match the list: a spare slot would be an empty view, and every path ends with that.
constexpr std::array<std::string_view, 26> kBinaryExtensions = {
    ".png", ".jpg", ".jpeg", ".gif", ".webp", ".ico",    ".icns",  ".pdf", ".zip",
    ".gz",  ".tar", ".tgz",  ".7z",  ".rar",  ".woff",   ".woff2", ".ttf", ".otf",
    ".mp3", ".mp4", ".mov",  ".avi", ".wav",  ".sqlite", ".db",    ".bin"};

// The normalised relative path, or the refusal.
Result<fs::path> normalize_request(std::string_view requested) {
    const auto trimmed = platform::text::trim_unicode_whitespace(requested);
    if (trimmed.empty()) {
        return fail("Skill file path is required.");
    }
    // System calls end a path at the first null, so the name opened would be shorter than the name
    // checked.
    if (trimmed.find('\0') != std::string_view::npos) {
        return fail("Skill file path contains an invalid character.");
    }
    // Catches drive forms such as "C:/x" and "C:x". The test against 128 keeps the letter ASCII
    // whatever the locale says.
    if (trimmed.size() >= 2 && std::isalpha(static_cast<unsigned char>(trimmed[0])) != 0 &&
        static_cast<unsigned char>(trimmed[0]) < 128 && trimmed[1] == ':') {
        return fail("Skill file path must be relative to the skill folder.");
    }
    std::string text(trimmed);
    // Has to run before the split into parts: on POSIX a backslash is an ordinary character, and
    // "docs\..\x" would pass as one harmless-looking name.
    for (auto& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (text.starts_with('/') || text.starts_with('~')) {
        return fail("Skill file path must be relative to the skill folder.");
    }
    fs::path relative;
    // "./docs//a.md" comes out as "docs/a.md", and a trailing slash is dropped as an empty part.
    // "docs/../a.md" is refused although it would end up inside, because ".." is not resolved
    // here.
    for (const auto& part : fs::path(text)) {
        if (part == "." || part.empty()) {
            continue;
        }
        if (part == ".." || part.has_root_directory()) {
            return fail("Skill file path must stay inside the skill folder.");
        }
        relative /= part;
    }
    // Input such as "." or "./" is not blank but leaves no part over.
    if (relative.empty()) {
        return fail("Skill file path is required.");
    }
    return relative;
}

// Compares whole components, so "/s/ab" is not inside "/s/a", and a path equal to the root is not
// inside either. Both paths must be canonical, as links and ".." are not resolved here.
bool strictly_inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return p != path.end();
}

} // namespace

bool is_known_binary_extension(std::string_view path) {
    const auto lower = platform::text::ascii_lower(path);
    for (const auto extension : kBinaryExtensions) {
        // Tests the end of the whole path, so "x.tar.gz" matches through ".gz" and a file named
        // just ".db" matches too.
        if (lower.ends_with(extension)) {
            return true;
        }
    }
    return false;
}

bool has_skill_file(const fs::path& folder) {
    // With an error code the check does not throw on a system error: a missing or unreadable
    // folder simply counts as having no skill file.
    std::error_code error;
    return fs::is_regular_file(folder / "SKILL.md", error);
}

Result<SkillFileListRaw> list_skill_files_from_root(const fs::path& folder) {
    if (!has_skill_file(folder)) {
        return fail(std::string(kNoSkillFile));
    }
    SkillFileListRaw list{display_path(folder), {}, false};
    TARN_CHECK(catalog::walk_sorted(
        folder, "Failed to read the skill folder: ",
        [&](const fs::path& path, fs::file_type type) -> Result<catalog::WalkStep> {
            const auto relative = display_path(path.lexically_relative(folder));
            if (relative == kSnapshot || type == fs::file_type::directory) {
                return catalog::WalkStep::Continue;
            }
            // Sockets, pipes and devices are passed over without an error.
            if (type != fs::file_type::regular && type != fs::file_type::symlink) {
                return catalog::WalkStep::Continue;
            }
            // Stands after the skips, so folders and the snapshot use up no room. Exactly 512
            // listed files leave truncated false; it takes one more file or link to set it.
            if (list.files.size() >= kMaxEntries) {
                list.truncated = true;
                return catalog::WalkStep::Stop;
            }
            // Must come before file_size, which follows links and would report on the target.
            if (type == fs::file_type::symlink) {
                list.files.push_back({relative, "symlink", std::nullopt});
                return catalog::WalkStep::Continue;
            }
            std::error_code error;
            const auto size = fs::file_size(path, error);
            // One file whose size cannot be read, for example because it has just been deleted,
            // fails the whole listing.
            if (error) {
                return fail(fmt::format("Failed to inspect '{}': {}", relative, error.message()));
            }
            list.files.push_back(
                {relative, is_known_binary_extension(relative) ? "binary" : "text", size});
            return catalog::WalkStep::Continue;
        }));
    return list;
}

Result<SkillFileReadRaw> read_skill_file_from_root(const fs::path& folder,
                                                   std::string_view requested,
                                                   std::optional<std::uint64_t> start_line,
                                                   std::optional<std::uint64_t> end_line) {
    if (!has_skill_file(folder)) {
        return fail(std::string(kNoSkillFile));
    }
    TARN_TRY(relative, normalize_request(requested));
    const auto shown = display_path(relative);
    std::error_code error;
    // Looks at the last component itself rather than a link's target. A link among the parent
    // folders is still followed here; the comparison of canonical paths below refuses it if it
    // leads out of the folder.
    const auto status = fs::symlink_status(folder / relative, error);
    if (error || status.type() == fs::file_type::not_found) {
        return fail(fmt::format("Skill file '{}' was not found.", shown));
    }
    if (fs::is_symlink(status)) {
        return fail("Refusing to read a symlinked skill file.");
    }
    if (!fs::is_regular_file(status)) {
        return fail(fmt::format("Skill file '{}' is not a text file.", shown));
    }
    const auto canonical_folder = fs::canonical(folder, error);
    if (error) {
        return fail(fmt::format("Failed to resolve the skill folder: {}", error.message()));
    }
    const auto canonical_file = fs::canonical(folder / relative, error);
    if (error) {
        return fail(fmt::format("Failed to resolve skill file '{}': {}", shown, error.message()));
    }
    if (!strictly_inside(canonical_file, canonical_folder)) {
        return fail("Skill file path must stay inside the skill folder.");
    }
    if (is_known_binary_extension(shown)) {
        return fail(fmt::format("Skill file '{}' is not a text file.", shown));
    }
    // Opened beneath the folder with no link allowed, so a swap after the checks leads nowhere.
    auto fd = platform::fs::open_beneath(canonical_folder,
                                         canonical_file.lexically_relative(canonical_folder),
                                         O_RDONLY | O_CLOEXEC);
    if (!fd) {
        return fail(fmt::format("Failed to read skill file '{}': {}", shown, fd.error().message()));
    }
    struct stat info {};
    // Asks the open descriptor, so the size belongs to the file being read even if its path has
    // been replaced meanwhile.
    if (::fstat(fd->get(), &info) != 0) {
        return fail(fmt::format("Failed to inspect skill file '{}': {}", shown,
                                std::system_category().message(errno)));
    }
    const std::uint64_t start = std::max<std::uint64_t>(start_line.value_or(1), 1);
    const std::optional<std::uint64_t> end =
        end_line ? std::optional(std::max(*end_line, start)) : std::nullopt;
    LineRange lines(start, end, kCharBudget);
    platform::text::Utf8Checker utf8;
    // Runs to the end of the file even when the range is complete or the budget is spent, since
    // the line total and the UTF-8 verdict cover the whole file.
    for (;;) {
        auto piece = platform::fs::read_descriptor(fd->get(), kReadBuffer);
        if (!piece) {
            return fail(fmt::format("Failed to read skill file '{}': {}", shown, piece.error()));
        }
        if (piece->empty()) {
            break;
        }
        if (!utf8.add(*piece)) {
            return fail(fmt::format("Skill file '{}' is not valid UTF-8 text.", shown));
        }
        lines.add(*piece);
    }
    // A file that stops in the middle of a character shows up only here, once no more bytes can
    // follow.
    if (!utf8.complete()) {
        return fail(fmt::format("Skill file '{}' is not valid UTF-8 text.", shown));
    }
    lines.finish();
    return SkillFileReadRaw{display_path(canonical_folder),
                            shown,
                            static_cast<std::uint64_t>(info.st_size),
                            lines.content(),
                            start,
                            lines.end_line(),
                            lines.total_lines(),
                            lines.truncated()};
}

} // namespace tarn::skills::installed
