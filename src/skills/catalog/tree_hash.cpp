#include "skills/catalog/tree_hash.hpp"
#include "platform/try.hpp"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/frontmatter.hpp"
#include "skills/catalog/sorted_walk.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::catalog {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDiffLines = 120;

bool inside_git(const fs::path& relative) {
    for (const auto& part : relative) {
        if (part == ".git") {
            return true;
        }
    }
    return false;
}

Result<std::string> read_markdown(const fs::path& folder, std::string_view failure) {
    auto bytes = platform::fs::read_file(folder / "SKILL.md");
    if (!bytes) {
        return fail(fmt::format("{}{}", failure, bytes.error()));
    }
    if (!platform::text::is_valid_utf8(*bytes)) {
        return fail(fmt::format("{}stream did not contain valid UTF-8", failure));
    }
    return std::move(*bytes);
}

} // namespace

std::string relative_path_text(const fs::path& path, const fs::path& folder) {
    return installed::display_path(path.lexically_relative(folder));
}

Result<SkillTreeHash> hash_skill_tree(const fs::path& folder) {
    std::error_code error;
    const auto root = fs::canonical(folder, error);
    if (error) {
        return fail(fmt::format("Failed to resolve skill directory: {}", error.message()));
    }
    SkillTreeHash hash;
    TARN_CHECK(walk_sorted(root, "Failed to read skill files: ",
                           [&](const fs::path& path, fs::file_type type) -> Result<WalkStep> {
                               const auto relative = path.lexically_relative(root);
                               if (inside_git(relative)) {
                                   return WalkStep::Continue;
                               }
                               const auto key = relative_path_text(path, root);
                               if (type == fs::file_type::symlink) {
                                   hash.file_digests[key] = "symlink";
                               } else if (type == fs::file_type::regular) {
                                   auto content = platform::fs::read_file(path);
                                   if (!content) {
                                       return fail(fmt::format("Failed to read '{}': {}", key,
                                                               content.error()));
                                   }
                                   hash.file_digests[key] = platform::crypto::sha256_hex(*content);
                               }
                               return WalkStep::Continue;
                           }));
    platform::crypto::Sha256 tree;
    for (const auto& [key, value] : hash.file_digests) {
        tree.update(key);
        tree.update(std::string_view("\0", 1));
        tree.update(value);
        tree.update(std::string_view("\0", 1));
    }
    hash.tree_hash = tree.finish_hex();
    return hash;
}

std::vector<std::string> diff_tree_files(const std::map<std::string, std::string>& installed,
                                         const std::map<std::string, std::string>& latest) {
    std::set<std::string> keys;
    for (const auto& [key, _] : installed) {
        keys.insert(key);
    }
    for (const auto& [key, _] : latest) {
        keys.insert(key);
    }
    std::vector<std::string> lines;
    for (const auto& key : keys) {
        const auto before = installed.find(key);
        const auto after = latest.find(key);
        if (before != installed.end() && after != latest.end()) {
            if (before->second != after->second) {
                lines.push_back("Modified " + key);
            }
        } else if (before != installed.end()) {
            lines.push_back("Removed " + key);
        } else {
            lines.push_back("Added " + key);
        }
    }
    return lines;
}

Result<std::optional<std::string>> diff_skill_markdown(const fs::path& installed,
                                                       const fs::path& latest) {
    TARN_TRY(old_text, read_markdown(installed, "Failed to read installed SKILL.md: "));
    TARN_TRY(new_text, read_markdown(latest, "Failed to read latest SKILL.md: "));
    if (old_text == new_text) {
        return std::optional<std::string>{};
    }
    const auto old_lines = split_skill_lines(old_text);
    const auto new_lines = split_skill_lines(new_text);
    std::vector<std::string> out;
    const auto longest = std::max(old_lines.size(), new_lines.size());
    for (std::size_t i = 0; i < longest; ++i) {
        const bool has_old = i < old_lines.size();
        const bool has_new = i < new_lines.size();
        if (!(has_old && has_new && old_lines[i] == new_lines[i])) {
            if (has_old) {
                out.push_back(fmt::format("-{}", old_lines[i]));
            }
            if (has_new) {
                out.push_back(fmt::format("+{}", new_lines[i]));
            }
        }
        if (out.size() >= kMaxDiffLines) {
            out.emplace_back("... diff truncated ...");
            break;
        }
    }
    return std::optional<std::string>(fmt::format("{}", fmt::join(out, "\n")));
}

} // namespace tarn::skills::catalog
