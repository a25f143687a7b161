/*
 * Tests the guard that decides which skill folders may be managed, the listing and reading of
 * skill files, and the line cutter with its length limit. The first fixture runs a shared table of
 * path escapes through both guard and reader, then checks that outside files are unchanged. The
 * second builds one ordinary skill below a temporary HOME for exact answers and messages. The last
 * test drives LineRange directly, feeding it text in pieces and calling finish() before reading
 * results.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "skills/installed/files.hpp"
#include "skills/installed/line_range.hpp"
#include "skills/installed/roots.hpp"
#include "support/memory_limit.hpp"
#include "support/path_escapes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::skills::installed {
namespace {

namespace fs = std::filesystem;
using tarn::testing::Expect;

// The shared escape tree's root is a workspace's project skill root for the guard, and a skill
// folder for the reader; every case is tried with both.
class InstalledSkillEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    InstalledSkillEscapes() {
        fs::create_directories(workspace_.path() / ".agents");
        // The project skill root is itself a link to the tree, so paths under the workspace and
        // paths under the tree lead to the same folders.
        fs::create_directory_symlink(tree_.root(), workspace_.path() / ".agents" / "skills");
        std::ofstream(tree_.root() / "SKILL.md") << "---\nname: ws\n---\n";
    }

    // The case's path below the tree's root, as the reader's relative request.
    std::string relative_request() const {
        // The closing slash keeps a sibling from matching: with root /t/r, the path /t/r/a becomes
        // "a", while /t/r2/a is passed on whole.
        const std::string prefix = tree_.root().string() + "/";
        return escape_.path.starts_with(prefix) ? escape_.path.substr(prefix.size()) : escape_.path;
    }

    // Declaration order matters: env_ reads home_'s path and escape_ is looked up with tree_, so
    // each must come after what it uses. HOME points to an empty folder, which keeps the user's
    // own skills out of the test.
    tarn::testing::TempDir home_;
    tarn::testing::TempDir workspace_;
    tarn::testing::ScopedEnv env_{{"HOME", home_.path().string()}};
    tarn::testing::EscapeTree tree_;
    tarn::testing::EscapeCase escape_ = tarn::testing::escape_cases(tree_).at(GetParam());
};

TEST_P(InstalledSkillEscapes, NothingOutsideTheSkillRootIsManagedOrRead) {
    if (escape_.url) {
        GTEST_SKIP() << "skill folders are not URLs";
    }
    const auto guarded =
        resolve_allowed_installed_skill_dir(escape_.path, workspace_.path().string());
    // Only cases marked Refused must fail. The others may be admitted or not, but an admitted
    // folder has to pass the check below.
    if (escape_.expected == Expect::Refused) {
        EXPECT_FALSE(guarded) << "admitted " << guarded.value();
    }
    if (guarded) {
        const auto canonical_root = fs::canonical(tree_.root());
        // rfind with position 0 tests for a prefix. With the slash added, the root itself fails
        // the check, as does a sibling whose name merely starts the same.
        EXPECT_EQ(guarded->string().rfind(canonical_root.string() + "/", 0), 0u) << *guarded;
    }

    // The read may succeed, since some requests can end at a file inside the root; what counts is
    // the content returned.
    const auto read =
        read_skill_file_from_root(tree_.root(), relative_request(), std::nullopt, std::nullopt);
    // The hard link is an entry of the skill folder itself, so its content may show.
    if (read && escape_.name != "HardLink") {
        EXPECT_EQ(read->content.find("secret"), std::string::npos) << read->content;
        EXPECT_EQ(read->content.find("evil"), std::string::npos) << read->content;
        EXPECT_EQ(read->content.find("victim"), std::string::npos) << read->content;
    }
    for (const auto& [file, content] : tree_.outside_files()) {
        std::ifstream in(file);
        // A file that was deleted reads as an empty string, so it also fails when its expected
        // content is not empty.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << file;
    }
}

// The end of Range is exclusive, so the indexes run from 0 to one below the count and suit the
// at() lookup in the fixture.
INSTANTIATE_TEST_SUITE_P(Table, InstalledSkillEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

// A skill "s" below HOME's .agents/skills, with one entry for each rule the tests check: nested
// folders, CRLF text, a binary name, UTF-16 bytes, a .vesk folder and a link to a folder.
class InstalledSkillFiles : public ::testing::Test {
protected:
    InstalledSkillFiles() {
        fs::create_directories(root() / "refs" / "deep");
        std::ofstream(root() / "SKILL.md") << "---\nname: s\n---\nline two\n";
        std::ofstream(root() / "refs" / "deep" / "x.md") << "a\r\nb\r\n";
        // The content is plain ASCII, so the listing's "binary" has to come from the name,
        // upper-case extension included.
        std::ofstream(root() / "photo.PNG") << "png";
        // The explicit length of 6 keeps the zero bytes; without it the string would end after
        // "h".
        std::ofstream(root() / "utf16.txt") << std::string("\xff\xfeh\0i\0", 6);
        fs::create_directories(root() / ".vesk");
        std::ofstream(root() / ".vesk" / "source-playbook.json") << "{}";
        fs::create_directory_symlink(root() / "refs", root() / "linked");
    }

    fs::path root() const { return home_.path() / ".agents" / "skills" / "s"; }

    tarn::testing::TempDir home_;
    tarn::testing::ScopedEnv env_{{"HOME", home_.path().string()}};
};

TEST_F(InstalledSkillFiles, TheGuardAdmitsOnlyFoldersStrictlyBelowARoot) {
    EXPECT_TRUE(resolve_allowed_installed_skill_dir(root().string(), std::nullopt));
    // A folder deeper inside a skill is admitted too, not just direct children of the skill root.
    EXPECT_TRUE(resolve_allowed_installed_skill_dir((root() / "refs").string(), std::nullopt));
    EXPECT_EQ(
        resolve_allowed_installed_skill_dir(root().parent_path().string(), std::nullopt).error(),
        "Refusing to manage a skill outside the installed skill directories.");
    EXPECT_EQ(resolve_allowed_installed_skill_dir("  ", std::nullopt).error(),
              "Skill directory path is required.");
    EXPECT_EQ(
        resolve_allowed_installed_skill_dir((root() / "SKILL.md").string(), std::nullopt).error(),
        "The selected skill directory was not found.");
    // Only the start is compared, because the rest of the message is the reason for the failure.
    EXPECT_TRUE(resolve_allowed_installed_skill_dir((root() / "gone").string(), std::nullopt)
                    .error()
                    .starts_with("Failed to resolve the skill path: "));
}

TEST_F(InstalledSkillFiles, ListingAndReadingFollowTheirRules) {
    const auto list = list_skill_files_from_root(root());
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> paths;
    for (const auto& file : list->files) {
        paths.push_back(file.path + ":" + file.kind);
    }
    // The order is by byte value, so "SKILL.md" precedes "linked". Folders have no entry of their
    // own, .vesk is left out, and the link is listed without being entered: there is no
    // linked/deep/x.md.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"SKILL.md:text", "linked:symlink", "photo.PNG:binary",
                                        "refs/deep/x.md:text", "utf16.txt:text"}));

    // The backslash counts as a separator, the "." part is dropped, and a start line of 0 reads
    // from the first line.
    const auto read = read_skill_file_from_root(root(), "refs\\deep/./x.md", 0, std::nullopt);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->content, "a\nb");
    EXPECT_EQ(read->path, "refs/deep/x.md");
    EXPECT_EQ(read->total_lines, 2u);

    // SKILL.md has four lines, so start 5 lies past the end, and end 3 lies before the start. The
    // answer is an empty success with end_line 0, not an error.
    const auto ranged = read_skill_file_from_root(root(), "SKILL.md", 5, 3);
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->start_line, 5u);
    EXPECT_EQ(ranged->end_line, 0u);
    EXPECT_EQ(ranged->content, "");

    // "refs/../SKILL.md" is refused although it would resolve inside the folder, so any ".." part
    // is enough here. "./" counts as empty once its dot is dropped, and the last path needs its
    // length to keep the zero byte.
    const std::pair<std::string, std::string> refusals[] = {
        {"", "Skill file path is required."},
        {"./", "Skill file path is required."},
        {"c:notes.md", "Skill file path must be relative to the skill folder."},
        {"~/x", "Skill file path must be relative to the skill folder."},
        {"refs/../SKILL.md", "Skill file path must stay inside the skill folder."},
        {"linked", "Refusing to read a symlinked skill file."},
        {"photo.PNG", "Skill file 'photo.PNG' is not a text file."},
        {"refs", "Skill file 'refs' is not a text file."},
        {"utf16.txt", "Skill file 'utf16.txt' is not valid UTF-8 text."},
        {"none.md", "Skill file 'none.md' was not found."},
        {std::string("a\0b", 3), "Skill file path contains an invalid character."},
    };
    for (const auto& [path, message] : refusals) {
        const auto refused = read_skill_file_from_root(root(), path, std::nullopt, std::nullopt);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), message) << path;
    }
}

TEST_F(InstalledSkillFiles, AHugeFileIsReadWithoutHoldingItAndAnsweredInFull) {
    constexpr std::size_t kSize = 64U << 20U;
    {
        // The inner block closes the stream, so the text is written before truncate extends the
        // file with zero bytes to 64 MiB.
        std::ofstream(root() / "huge.md") << "first\r\nsecond\n";
    }
    ASSERT_EQ(::truncate((root() / "huge.md").c_str(), kSize), 0);
    // The limit of 16 MiB is a quarter of the file size, so loading the whole file would exceed
    // it. The result comes back as one string, and a read error shows up in the comparison below.
    auto answer = tarn::testing::run_with_memory_limit(16U << 20U, [this] {
        const auto read = read_skill_file_from_root(root(), "huge.md", std::nullopt, std::nullopt);
        if (!read) {
            return read.error();
        }
        // The two lines take 13 characters after CRLF becomes LF, and zeros fill the rest up to
        // 64,000. Those zeros form an unterminated third line, hence 3 lines in total.
        const std::string expected = "first\nsecond\n" + std::string(64'000 - 13, '\0');
        return fmt::format("same content: {}, lines {}-{} of {}, truncated: {}, size {}",
                           read->content == expected, read->start_line, read->end_line,
                           read->total_lines, read->truncated, read->size);
    });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, fmt::format("same content: true, lines 1-3 of 3, truncated: true, size {}",
                                   kSize));
}

// Each text is given whole and byte by byte; the answer does not depend on where pieces end.
TEST(SkillFileLines, AreCutAndCountedAlikeHoweverTheTextArrives) {
    struct Case {
        std::string text;
        std::uint64_t start;
        std::optional<std::uint64_t> end;
        std::string content;
        std::uint64_t end_line;
        std::uint64_t total;
        bool truncated;
    };
    const Case cases[] = {
        {"", 1, std::nullopt, "", 0, 0, false},
        {"\n", 1, std::nullopt, "", 1, 1, false},
        {"a\r\nb\r\n", 1, std::nullopt, "a\nb", 2, 2, false},
        {"a\r\r\nb\rc\r", 1, std::nullopt, "a\r\nb\rc", 2, 2, false},
        {"\n\nab\ncd\n", 1, std::nullopt, "ab\ncd", 4, 4, false},
        {"one\ntwo\nthree\nfour", 2, 3, "two\nthre", 3, 4, true},
        {"abcdefgh", 1, std::nullopt, "abcdefgh", 1, 1, false},
        {"abcdefghi\n\nz", 1, std::nullopt, "abcdefgh", 3, 3, true},
        {"abcdefg\nz", 1, std::nullopt, "abcdefg\n", 2, 2, true},
        {"abcdefg\n\n", 1, std::nullopt, "abcdefg\n", 2, 2, false},
        {"éèêëàâäç", 1, std::nullopt, "éèêëàâäç", 1, 1, false},
        {"éèêëàâäçx", 1, std::nullopt, "éèêëàâäç", 1, 1, true},
        {"x\n😀😀😀😀😀😀😀😀", 2, std::nullopt, "😀😀😀😀😀😀😀😀", 2, 2, false},
    };
    for (const Case& test : cases) {
        LineRange whole(test.start, test.end, 8);
        whole.add(test.text);
        // A last line without a newline, such as "four", is only known to be complete once
        // finish() is called.
        whole.finish();
        LineRange bytes(test.start, test.end, 8);
        for (const char c : test.text) {
            // Single bytes split both CRLF pairs and multi-byte UTF-8 characters, so LineRange has
            // to carry its state from one add() to the next.
            bytes.add(std::string_view(&c, 1));
        }
        bytes.finish();
        for (const LineRange* lines : {&whole, &bytes}) {
            EXPECT_EQ(lines->content(), test.content) << test.text;
            EXPECT_EQ(lines->end_line(), test.end_line) << test.text;
            EXPECT_EQ(lines->total_lines(), test.total) << test.text;
            EXPECT_EQ(lines->truncated(), test.truncated) << test.text;
        }
    }
}

} // namespace
} // namespace tarn::skills::installed
