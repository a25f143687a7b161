/*
 * Checks how sandbox_refusal_note reads a failed command's output. Each row of a table pairs one
 * text with the whole note expected for it, or with nullopt where no note is due. The rows share
 * one root and one read-write grant, so they differ just in the wording of the error and in the
 * path it names.
 */
#include "shell_sessions/sandbox_refusal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using platform::sandbox::Access;

// A home holding the root and a folder beside it; only a refusal beyond every grant is the
// sandbox's.
TEST(SandboxRefusalNote, NamesOnlyFoldersBeyondEveryGrant) {
    const testing::TempDir temp;
    // Resolves symbolic links in the temporary path, because the notes are compared as whole
    // strings and a folder spelled another way would not match.
    const auto top = fs::canonical(temp.path());
    const testing::ScopedEnv env{{"HOME", (top / "home").string()}};
    const auto root = top / "home" / "ws";
    const auto away = top / "home" / "away folder";
    testing::write_file(root / "notes.txt", "notes\n");
    testing::write_file(away / "data.txt", "data\n");
    testing::write_file(top / "home" / ".ssh" / "id_rsa", "key\n");
    const ConfinementRoots grants = {{root, Access::ReadWrite}};
    const auto note = [](const fs::path& folder) {
        return "The sandbox kept this command out of " + folder.string() +
               "; to allow it, add that folder to the project folder's Additional folders or to "
               "Allowed Folders in Settings → Security.";
    };
    const std::string data = (away / "data.txt").string();
    // The note names a folder, not the file: a refusal on "away folder/data.txt" or on the absent
    // "new.txt" gives "away folder". Relative paths count from the root, so "../away folder" in
    // home/ws means home/away folder. "../away" gives nothing, as no entry has that name.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"cat: " + data + ": Permission denied", note(away)},
        {"cat: ../away folder/data.txt: Permission denied", note(away)},
        {"bash: line 1: ../away: Permission denied", std::nullopt},
        {"ls: cannot open directory '../away folder': Permission denied", note(away)},
        {"PermissionError: [Errno 13] Permission denied: '" + data + "'", note(away)},
        {"ln: failed to create hard link '" + data + "': Operation not permitted", note(away)},
        {"first line\ncat: " + data + ": Permission denied\n", note(away)},
        {"touch: cannot touch '" + (away / "new.txt").string() + "': Read-only file system",
         note(away)},
        {"cat: " + data + ": No such file or directory", std::nullopt},
        {"cat: notes.txt: Permission denied", std::nullopt},
        {"cat: " + (root / "notes.txt").string() + ": Permission denied", std::nullopt},
        {"cat: /usr/share/secret: Permission denied", std::nullopt},
        {"cat: " + (top / "home" / ".ssh" / "id_rsa").string() + ": Permission denied",
         std::nullopt},
        {"Permission denied", std::nullopt},
    };
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(sandbox_refusal_note(output, root, grants), expected) << output;
    }
}

} // namespace
} // namespace tarn::shell_sessions
