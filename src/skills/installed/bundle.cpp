/*
 * Converts skill folders to and from a bundle of records that hold file contents. Reading walks a
 * folder in sorted order and gives each regular file or link an entry, with text attached only
 * while the file and the running totals stay within the limits below; contents are read through a
 * descriptor of the folder, not by full path. Writing goes the other way: it derives a folder name
 * from the skill's name, picks a free one in the personal root and writes each file under a
 * cleaned relative path.
 */
#include "skills/installed/bundle.hpp"
#include "platform/try.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/sorted_walk.hpp"
#include "skills/installed/file_beneath.hpp"
#include "skills/installed/files.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

namespace fs = std::filesystem;

namespace {

// The first limit counts characters of one file's text, the last one bytes of a file on disk; a
// file above the last is listed without being read.
constexpr std::size_t kCharsPerFile = 16'000;
constexpr std::size_t kTextBudget = 80'000;
constexpr std::size_t kTextFiles = 48;
constexpr std::uint64_t kLargestRead = 128'000;
constexpr std::string_view kSnapshot = ".vesk/source-playbook.json";
// A playbook's JSON; far below this.
constexpr std::size_t kLargestSnapshot = 1U << 20U;

// Returns at most `count` UTF-8 characters. Each step takes one lead byte and then its
// continuation bytes (10xxxxxx), so a character is never split: "éa" with a count of 1 gives the
// two bytes of "é". The text must already be valid UTF-8, which the caller checks.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return text.substr(0, at);
}

// Drops a "\r" only when "\n" follows, so "a\r\nb\rc" becomes "a\nb\rc".
std::string without_carriage_returns(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

// Keeps ASCII letters and digits in lower case, turns each run of other characters into one "-"
// and trims dashes at both ends: "My Skill (v2)" becomes "my-skill-v2-" and then "my-skill-v2". A
// name with no ASCII letter or digit gives "generated-skill", so the result is never empty.
std::string folder_name_for(std::string_view skill_name) {
    std::string name;
    bool in_run = false;
    for (const char c : skill_name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128 && std::isalnum(byte) != 0) {
            name += static_cast<char>(std::tolower(byte));
            in_run = false;
        } else if ((byte & 0xC0) == 0x80) {
            continue; // one "-" per non-ASCII character, not per byte
        } else if (!in_run) {
            name += '-';
            in_run = true;
        }
    }
    const auto first = name.find_first_not_of('-');
    if (first == std::string::npos) {
        return "generated-skill";
    }
    return name.substr(first, name.find_last_not_of('-') - first + 1);
}

// Rebuilds the path from its parts, taking "\" as a separator too. Empty and "." parts are
// dropped, so "/docs//a.md" becomes "docs/a.md" and a leading slash cannot make the path absolute.
// A ".." part is refused rather than resolved, and a path with no parts left is an error.
Result<fs::path> bundle_relative_path(const std::string& original) {
    std::string text = original;
    for (auto& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    fs::path relative;
    std::size_t start = 0;
    // `<=` lets the loop take the empty part after a trailing slash, and runs it once for an empty
    // text.
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto part =
            text.substr(start, slash == std::string::npos ? text.npos : slash - start);
        if (part == "..") {
            return fail(fmt::format("Skill file path '{}' is not allowed.", original));
        }
        if (!part.empty() && part != ".") {
            relative /= part;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (relative.empty()) {
        return fail("Skill files must use a relative path.");
    }
    return relative;
}

} // namespace

Result<ImportedSkillBundleRaw> read_skill_bundle_from_root(const fs::path& folder) {
    if (!has_skill_file(folder)) {
        return fail("Choose a skill folder that contains a SKILL.md file.");
    }
    auto root = platform::fs::open_root(folder);
    if (!root) {
        return fail(fmt::format("Failed to read the skill folder: {}", root.error().message()));
    }
    ImportedSkillBundleRaw bundle;
    bundle.dir_path = display_path(folder);
    // The snapshot is optional: one that is absent, unreadable or not UTF-8 leaves the field unset
    // and the reading goes on.
    if (auto snapshot = read_file_beneath(root->get(), kSnapshot, kLargestSnapshot);
        snapshot && platform::text::is_valid_utf8(*snapshot)) {
        bundle.embedded_playbook_snapshot_raw = std::move(*snapshot);
    }
    std::size_t text_files = 0;
    std::size_t text_bytes = 0;
    TARN_CHECK(catalog::walk_sorted(
        folder, "Failed to read the skill folder: ",
        [&](const fs::path& path, fs::file_type type) -> Result<catalog::WalkStep> {
            const auto relative = display_path(path.lexically_relative(folder));
            // Left out of the file list because it has a field of its own, even when reading it
            // failed above.
            if (relative == kSnapshot) {
                return catalog::WalkStep::Continue;
            }
            if (type == fs::file_type::symlink) {
                bundle.files.push_back(
                    {relative, "symlink", std::nullopt, std::nullopt, std::nullopt});
                return catalog::WalkStep::Continue;
            }
            // Directories and special files such as FIFOs get no entry.
            if (type != fs::file_type::regular) {
                return catalog::WalkStep::Continue;
            }
            std::error_code error;
            const auto size = fs::file_size(path, error);
            if (error) {
                return fail(fmt::format("Failed to inspect '{}': {}", relative, error.message()));
            }
            // Here "binary" means listed without content. Once 48 texts are taken, a further text
            // file is listed this way too, with its size but no content.
            if (text_files >= kTextFiles || text_bytes >= kTextBudget ||
                is_known_binary_extension(relative) || size > kLargestRead) {
                bundle.files.push_back({relative, "binary", size, std::nullopt, std::nullopt});
                return catalog::WalkStep::Continue;
            }
            auto bytes =
                read_file_beneath(root->get(), path.lexically_relative(folder), kLargestRead);
            // Unlike the snapshot, a listed file that cannot be read fails the whole bundle, and
            // so does one that has grown past the limit since its size was taken.
            if (!bytes) {
                return fail(bytes.error());
            }
            if (!platform::text::is_valid_utf8(*bytes)) {
                bundle.files.push_back({relative, "binary", size, std::nullopt, std::nullopt});
                return catalog::WalkStep::Continue;
            }
            const auto text = without_carriage_returns(*bytes);
            // With 70,000 bytes already used, the limit drops from 16,000 to 10,000. The
            // subtraction cannot wrap, because a spent budget was caught by the check above.
            auto content = first_chars(text, std::min(kCharsPerFile, kTextBudget - text_bytes));
            // Compared with the text after line endings were changed, so a file that lost only
            // carriage returns does not count as cut.
            const bool cut = content.size() < text.size();
            text_bytes += content.size();
            ++text_files;
            // An empty file is still "text", but has no content value; the size is the one on
            // disk, before line endings were changed.
            bundle.files.push_back(
                {relative, "text", size,
                 content.empty() ? std::nullopt : std::optional(std::move(content)), cut});
            return catalog::WalkStep::Continue;
        }));
    return bundle;
}

Result<SkillBundleWriteResult> write_bundle_to_personal_library(const SkillBundleInput& bundle) {
    TARN_TRY(root, resolve_personal_skill_root());
    std::error_code error;
    fs::create_directories(root, error);
    if (error) {
        return fail(
            fmt::format("Failed to create the personal skills folder: {}", error.message()));
    }
    const auto name = folder_name_for(bundle.skill_name);
    auto folder = root / name;
    // Numbering starts at 2, so if "notes" is taken the next names tried are "notes-2" and
    // "notes-3".
    for (int n = 2; fs::exists(folder, error); ++n) {
        folder = root / fmt::format("{}-{}", name, n);
    }
    fs::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("Failed to create the skill folder: {}", error.message()));
    }
    for (const auto& file : bundle.files) {
        TARN_TRY(relative, bundle_relative_path(file.path));
        const auto target = folder / relative;
        fs::create_directories(target.parent_path(), error);
        if (error) {
            return fail(fmt::format("Failed to prepare '{}' for the exported skill: {}",
                                    display_path(target.parent_path()), error.message()));
        }
        // Truncation means that when two paths clean up to the same target, such as "a.md" and
        // "./a.md", the later file wins.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        // Closing flushes the buffer, so the check below also sees write errors that appear only
        // then.
        out.close();
        if (!out) {
            return fail(fmt::format("Failed to write '{}' for the exported skill: {}",
                                    display_path(relative), std::system_category().message(errno)));
        }
    }
    // The name returned is that of the folder made, including a suffix such as "-2", and can
    // differ from the skill's own name.
    return SkillBundleWriteResult{display_path(folder), folder.filename().string()};
}

} // namespace tarn::skills::installed
