/*
 * Checks the catalog's file handling on real folders: tree hashes and their diffs, front matter,
 * detail files, install copies and skill lookup. SkillFolder keeps the skill one level below its
 * temporary folder, so siblings such as "outside" or "copy" lie beyond the skill's root. A test
 * builds a tree with write(), calls a catalog function and compares the result or the exact error
 * text. Several tests then change the same tree and call again, so their steps cannot be reordered
 * freely.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "skills/catalog/detail_files.hpp"
#include "skills/catalog/frontmatter.hpp"
#include "skills/catalog/install_copy.hpp"
#include "skills/catalog/locator.hpp"
#include "skills/catalog/tree_hash.hpp"
#include "support/temp_dir.hpp"

namespace tarn::skills::catalog {
namespace {

namespace fs = std::filesystem;

// An ofstream does not create folders, so the parents come first. Binary mode keeps bytes and line
// endings as given, and a second write to a path replaces its content. The unnamed stream closes
// at the end of the statement, so the next call reads the complete file.
void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class SkillFolder : public ::testing::Test {
protected:
    // The folder does not exist until a test writes into it.
    fs::path root() const { return temp_.path() / "skill"; }
    tarn::testing::TempDir temp_;
};

TEST_F(SkillFolder, TheTreeHashIsPinnedAndIgnoresGitModesAndEmptyFolders) {
    write(root() / "SKILL.md", "---\nname: pinned\n---\nBody\n");
    write(root() / "docs" / "a.md", "a\n");
    fs::create_symlink("docs/a.md", root() / "link");
    write(root() / ".git" / "config", "[core]\n");
    fs::create_directories(root() / "empty");
    fs::permissions(root() / "docs" / "a.md", fs::perms::owner_all);
    const auto hash = hash_skill_tree(root());
    ASSERT_TRUE(hash) << hash.error();
    // A literal value notices a change in how the tree is fed to the hash, even one that stays
    // consistent with itself.
    EXPECT_EQ(hash->tree_hash, "51e671c1c040a6eebe1cb55c9c0b883771ec34699a2ca701b2e0791e452e16db");
    EXPECT_EQ(hash->file_digests.at("link"), "symlink");
    // The three are SKILL.md, docs/a.md and link; .git and the empty folder add no entry.
    EXPECT_EQ(hash->file_digests.size(), 3u);

    // Path and length stay the same, so only the content can change the hash.
    write(root() / "docs" / "a.md", "b\n");
    EXPECT_NE(hash_skill_tree(root())->tree_hash, hash->tree_hash);
    // A folder without files still has a hash; one that does not exist is an error.
    fs::create_directories(temp_.path() / "none");
    EXPECT_EQ(hash_skill_tree(temp_.path() / "none")->tree_hash,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_skill_tree(temp_.path() / "missing")
                  .error()
                  .rfind("Failed to resolve skill directory: ", 0),
              0u);
}

// The first map is the old tree and the second the new one: a is only in the old, c only in the
// new, and b went from "2" to "3". Equal digests give no line.
TEST(SkillTreeDiff, NamesRemovedModifiedAndAddedFilesInOrder) {
    EXPECT_EQ(diff_tree_files({{"a", "1"}, {"b", "2"}}, {{"b", "3"}, {"c", "4"}}),
              (std::vector<std::string>{"Removed a", "Modified b", "Added c"}));
    EXPECT_EQ(diff_tree_files({{"b", "2"}}, {{"b", "2"}}), std::vector<std::string>{});
}

// The cases fix the parser's limits. A block that is never closed, or that has CRLF line ends, is
// not read at all. An empty name takes the fallback, while a missing description stays empty. Only
// the first colon splits a line, so "a: b" survives as a value. A lone opening quote is dropped,
// an empty first block does not end the search, and bytes that are not UTF-8 pass through
// unchanged.
TEST(Frontmatter, ReadsNameAndDescriptionAndFallsBackOnBrokenBlocks) {
    struct Case {
        std::string text;
        std::string name;
        std::string description;
    };
    const Case cases[] = {
        {"---\nname: \"My Skill\"\ndescription: 'Does things'\n---\nbody", "My Skill",
         "Does things"},
        {"---\r\nname: x\r\n---\r\n", "fallback", ""},
        {"---\nname:\ndescription: a: b\n---\n", "fallback", "a: b"},
        {"---\nname: \"x\n---\n", "x", ""},
        {"---\nname: never closed\n", "fallback", ""},
        {"no front matter at all", "fallback", ""},
        {"---\n---\nname: deeper\n---\n", "deeper", ""},
        {std::string("---\nname: bin\xff\xfe\n---\n"), "bin\xff\xfe", ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_skill_frontmatter(c.text, "fallback");
        EXPECT_EQ(parsed.name, c.name) << c.text;
        EXPECT_EQ(parsed.description, c.description) << c.text;
    }
}

TEST_F(SkillFolder, DetailFilesBoundTextAndMarkBinaryAndHugeFiles) {
    write(root() / "SKILL.md", "---\nname: x\n---\n");
    write(root() / "a.txt", std::string(100'000, 'a'));
    write(root() / "b.txt", std::string(100'000, 'b'));
    write(root() / "c.txt", "late");
    write(root() / "huge.txt", std::string(200'000, 'h'));
    // The explicit length of 10 covers the whole literal, whose last two bytes are not valid
    // UTF-8.
    write(root() / "Image.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    write(root() / std::string("bad\xff-name.txt"), "odd name");
    const auto detail = collect_detail_files(root());
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_TRUE(detail->truncated);
    // Indexing by path keeps the checks independent of the order in which files are listed.
    std::map<std::string, SkillDetailFileRaw> by_path;
    for (const auto& file : detail->files) {
        by_path[file.path] = file;
    }
    EXPECT_EQ(by_path.at("SKILL.md").kind, "text");
    EXPECT_EQ(by_path.at("a.txt").content->size(), 100'000u);
    // Text shares a budget of 120,000 bytes. SKILL.md takes 16 and a.txt 100,000, so b.txt keeps
    // 3,984 and is marked as truncated.
    EXPECT_EQ(by_path.at("b.txt").content->size(), 120'000u - 100'000u - 16u);
    EXPECT_TRUE(by_path.at("b.txt").truncated);
    // The budget is used up by now, so even four bytes of plain text are reported as binary.
    EXPECT_EQ(by_path.at("c.txt").kind, "binary");
    EXPECT_EQ(by_path.at("huge.txt").kind, "binary");
    EXPECT_FALSE(by_path.at("huge.txt").content.has_value());
    EXPECT_EQ(by_path.at("Image.png").kind, "binary");
    EXPECT_FALSE(by_path.at("Image.png").truncated);
    // The byte 0xff cannot stand in UTF-8 and becomes U+FFFD, so the reported path differs from
    // the name on disk.
    EXPECT_TRUE(by_path.contains("bad\xEF\xBF\xBD-name.txt"));
}

TEST_F(SkillFolder, TheInstallCopyRefusesLinksOutAndTooManyFiles) {
    write(root() / "SKILL.md", "---\nname: x\n---\n");
    write(root() / "docs" / "a.md", "a");
    fs::create_symlink("docs/a.md", root() / "inside-link");
    write(root() / ".git" / "HEAD", "ref");
    const auto copy = temp_.path() / "copy";
    ASSERT_TRUE(copy_skill_for_install(root(), copy));
    EXPECT_TRUE(fs::exists(copy / "docs" / "a.md"));
    EXPECT_FALSE(fs::exists(copy / ".git"));
    // symlink_status() does not follow links, so a copied link would be noticed even if it
    // dangled. A link that stays inside the skill is left out without an error.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "inside-link")));

    // The target is relative to the link's own folder, so it names the sibling of root() created
    // next.
    fs::create_symlink("../outside", root() / "out");
    fs::create_directories(temp_.path() / "outside");
    const auto refused = copy_skill_for_install(root(), temp_.path() / "copy2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Refusing to install symlink '" + (root() / "out").string() +
                                   "' because it points outside the skill folder.");
    // With this link still in place, the next copy would be refused for it and not for the number
    // of files.
    fs::remove(root() / "out");

    for (int i = 0; i < 1000; ++i) {
        write(root() / "many" / std::to_string(i), "0123456789");
    }
    // With SKILL.md and docs/a.md the tree holds 1,002 regular files outside .git, yet the message
    // says 1001, which fits a count that stops at the first file over 1,000.
    const auto too_many = copy_skill_for_install(root(), temp_.path() / "copy3");
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(too_many.error().starts_with(
        "Skill bundle is too large to install without manual review (1001 files, "))
        << too_many.error();
    // Units are steps of 1024: 26,214,401 is one byte more than 25 MB and still prints as 25.0.
    // 10,010 / 1024 is about 9.8, and KB are cut to 9, not rounded.
    EXPECT_EQ(size_text(26'214'401), "25.0 MB");
    EXPECT_EQ(size_text(10'010), "9 KB");
    EXPECT_EQ(size_text(512), "512 B");
}

TEST_F(SkillFolder, TheLocatorPicksBySkillPathNameOrRankAndStaysInTheRepository) {
    write(root() / "skills" / "pdf" / "SKILL.md", "---\nname: PDF Tools\n---\n");
    // This copy has the front matter name "pdf" and a folder of the same name, yet the request
    // "pdf" must still pick skills/pdf.
    write(root() / "backups" / "skills" / "pdf" / "SKILL.md", "---\nname: pdf\n---\n");
    // These two rank equally, so the request "csv" fails and lists both paths instead of picking
    // one.
    write(root() / "a" / "csv" / "SKILL.md", "---\nname: csv\n---\n");
    write(root() / "b" / "csv" / "SKILL.md", "---\nname: csv\n---\n");
    write(root() / ".git" / "x" / "SKILL.md", "---\nname: hidden\n---\n");
    for (const std::string request :
         {"skills/pdf", "skills/pdf/", "skills/pdf/SKILL.md", "pdf", "pdf tools"}) {
        const auto found = locate_skill_in_repository(root(), request);
        ASSERT_TRUE(found) << request << ": " << found.error();
        EXPECT_EQ(found->skill_path, "skills/pdf") << request;
    }
    EXPECT_EQ(locate_skill_in_repository(root(), "csv").error(),
              "Multiple SKILL.md files match 'csv'. Choose one of: a/csv, b/csv");
    // These two are refused for their form, with a different message from that of a path that is
    // not found.
    EXPECT_EQ(locate_skill_in_repository(root(), "../x").error(), "Path '../x' is not allowed.");
    EXPECT_EQ(locate_skill_in_repository(root(), "/etc").error(), "Path '/etc' is not allowed.");
    EXPECT_EQ(locate_skill_in_repository(root(), "hidden")
                  .error()
                  .rfind("skill_path 'hidden' not found. Available skill paths: ", 0),
              0u);
    fs::create_directories(temp_.path() / "elsewhere");
    write(temp_.path() / "elsewhere" / "SKILL.md", "---\nname: out\n---\n");
    // The path "leak" looks harmless in form; only resolving the link shows that it leaves the
    // repository.
    fs::create_directory_symlink(temp_.path() / "elsewhere", root() / "leak");
    EXPECT_EQ(locate_skill_in_repository(root(), "leak").error(),
              "skill_path 'leak' must stay within the cloned repository");
    // Case is folded, outer blanks go, runs of dashes become one, and other characters turn into
    // dashes, with none left at the end.
    EXPECT_EQ(normalize_skill_identifier("  Foo--Bar  "), "foo-bar");
    EXPECT_EQ(normalize_skill_identifier("My Skill_Pro!"), "my-skill-pro");
}

} // namespace
} // namespace tarn::skills::catalog
