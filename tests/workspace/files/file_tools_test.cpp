/*
 * Runs the read, write and edit tools on real files and checks both the result they return and
 * what is left on disk. Refusals and errors come back as results with success false and a text, so
 * the tests compare those texts. FileToolsTest supplies the workspace and its allowlist to the
 * three tools. The escape and race tests build a tree with files outside the workspace instead,
 * since they have to show that those stay unchanged. Tests of very large files run the tool in a
 * child with a memory limit.
 */
#include "workspace/files/file_tools.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "support/memory_limit.hpp"
#include "support/path_escapes.hpp"
#include "support/swap_race.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;
using testing::WorkspaceFixture;

// The helpers take paths as a caller would give them, relative to the workspace, and add its root
// and the allowlist.
class FileToolsTest : public ::testing::Test {
protected:
    WorkspaceFixture w;

    ToolResult read(const std::string& path, std::optional<std::uint64_t> start = std::nullopt,
                    std::optional<std::uint64_t> end = std::nullopt) {
        return read_file({path, start, end, w.ws_text()}, w.allowlist());
    }
    ToolResult write(const std::string& path, const std::string& content) {
        return write_file({path, content, w.ws_text()}, w.allowlist());
    }
    // The optional arguments go through as they are, so a test can tell a value left out from one
    // that is empty.
    ToolResult edit(const std::string& path, std::optional<std::string> old_text,
                    std::optional<std::string> new_text, std::optional<bool> replace_all = {},
                    std::optional<std::vector<edits::TextEdit>> list = {}) {
        return edit_file({path, old_text, new_text, replace_all, list, w.ws_text()}, w.allowlist());
    }
};

TEST_F(FileToolsTest, ReadsTheLinesAskedFor) {
    // Mixes both line endings and leaves the last line without one: it still counts as a line, and
    // the carriage return is not part of the output.
    w.write("a.txt", "one\r\ntwo\nthree");
    w.write("empty.txt", "");
    struct Case {
        std::optional<std::uint64_t> start, end;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{}, {}, "1\tone\n2\ttwo\n3\tthree"},
        {0, {}, "1\tone\n2\ttwo\n3\tthree"},
        {2, 2, "2\ttwo"},
        {2, 99, "2\ttwo\n3\tthree"},
        {{}, 0, ""},
        {4, {}, ""},
        {9, 2, ""},
    };
    for (const auto& c : cases) {
        const auto result = read("a.txt", c.start, c.end);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.output, c.output);
    }
    const auto empty = read("empty.txt");
    EXPECT_TRUE(empty.success);
    // An empty file has no lines at all, so not even a numbered "1" appears.
    EXPECT_EQ(empty.output, "");
}

// `text` followed by zero bytes up to `size`, which take no room on disk.
void write_sparse(const fs::path& path, const std::string& text, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed ASSERT leaves this helper only, and the test that called it goes on.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Read in a child that may take 64 MiB more than the test holds: a file is never read whole.
TEST_F(FileToolsTest, HugeFilesAndEndlessLinesAreReadInBoundedMemory) {
    // The shift starts from off_t because 8 GiB does not fit in a 32-bit int.
    write_sparse(w.ws() / "huge.txt", "first\nsecond\nthird\n", off_t{8} << 30);
    // After "start" and its line feed comes one line of zero bytes without an end: 268435456 bytes
    // in all, less 6, gives the 268435450 named in the expected note.
    write_sparse(w.ws() / "endless.txt", "start\n", off_t{256} << 20);
    std::string many;
    for (int n = 1; n <= 2000; ++n) {
        many += std::string(1000, 'a') + "\r\n";
    }
    w.write("many.txt", many);
    // The part of the endless line that is shown consists of zero bytes, which are valid UTF-8 and
    // pass through unchanged.
    const std::string cut_line = std::string(kMaxReadLineBytes, '\0');
    struct Case {
        std::string path;
        std::optional<std::uint64_t> start, end;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"huge.txt", 1, 2, "1\tfirst\n2\tsecond"},
        {"huge.txt", 3, 3, "3\tthird"},
        {"endless.txt",
         {},
         {},
         fmt::format("1\tstart\n2\t{} [line cut to its first 16384 of 268435450 bytes]", cut_line)},
        {"many.txt", 1999, {}, fmt::format("1999\t{0}\n2000\t{0}", std::string(1000, 'a'))},
        {"many.txt", 1990, 1990, fmt::format("1990\t{}", std::string(1000, 'a'))},
    };
    for (const auto& c : cases) {
        auto answer = tarn::testing::run_with_memory_limit(std::size_t{64} << 20, [&] {
            // The result leaves the child as JSON text and is parsed again on this side.
            return json::write(read(c.path, c.start, c.end)).dump();
        });
        ASSERT_TRUE(answer) << c.path << ": " << answer.error();
        const Json result = Json::parse(*answer);
        EXPECT_EQ(result["success"], true) << c.path;
        const std::string output = result["output"];
        // Compares the beginning first, so that a difference there is also reported in a few words
        // and not just as two very long texts.
        EXPECT_EQ(output.substr(0, 200), c.output.substr(0, 200)) << c.path;
        EXPECT_EQ(output, c.output) << c.path;
    }

    // Past its output bound a read stops at a whole line and says where to read on.
    const auto all = read("many.txt");
    ASSERT_TRUE(all.success);
    std::size_t shown = 0;
    for (std::size_t size = 0;; ++shown) {
        size += (shown > 0 ? 1 : 0) + fmt::format("{}\t", shown + 1).size() + 1000;
        if (size > kMaxReadFileOutputBytes) {
            break;
        }
    }
    const std::string note = fmt::format(
        "\n[Output stopped at 524288 bytes, before line {0}. Read on with start_line {0}.]",
        shown + 1);
    ASSERT_TRUE(all.output.ends_with(note)) << all.output.substr(all.output.size() - 200);
    EXPECT_TRUE(all.output.starts_with("1\t" + std::string(1000, 'a') + "\n2\t"));
    // The note itself is not counted against the bound.
    EXPECT_LE(all.output.size() - note.size(), kMaxReadFileOutputBytes);
    // The last line shown carries its number and all of its 1000 letters, so the output was not
    // cut in the middle.
    EXPECT_TRUE(all.output.substr(0, all.output.size() - note.size())
                    .ends_with(fmt::format("\n{}\t{}", shown, std::string(1000, 'a'))));
}

TEST_F(FileToolsTest, RefusalsAndReadErrorsAreResults) {
    // The bytes FF and FE never occur in UTF-8. The "ok" before them gives the edit below
    // something it could match.
    w.write("bad.txt", "ok\xff\xfe");
    // The file really exists, so its refusal cannot be mistaken for a missing file.
    std::ofstream(w.top() / "elsewhere.txt") << "ok";
    std::ofstream(w.ws() / "name\xff") << "ok";
    fs::create_directories(w.ws() / "folder");
    struct Case {
        std::string path;
        std::string output;
    };
    // The path with a zero byte is built with its length, as the literal would otherwise end at
    // that byte. In the last row the invalid byte of the name is shown as the replacement
    // character, which keeps the message itself valid UTF-8.
    const std::vector<Case> cases = {
        {"missing.txt", "Path '" + w.ws_text() + "/missing.txt' does not exist"},
        {"folder", "Path '" + w.ws_text() + "/folder' is not a file"},
        {"../elsewhere.txt",
         "Path '" + w.top().string() + "/elsewhere.txt' is outside the workspace"},
        {".env", "Path '" + w.ws_text() + "/.env' matches a blocked pattern"},
        {"bad.txt", "Error reading file: stream did not contain valid UTF-8"},
        {std::string("a\0b", 3), "Cannot resolve path '" + w.ws_text() + std::string("/a\0b'", 5)},
        {"name\xff", "Path '" + w.ws_text() + "/name\xEF\xBF\xBD' is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto result = read(c.path);
        EXPECT_FALSE(result.success) << c.path;
        EXPECT_EQ(result.output, c.output) << c.path;
        // An edit has to read the file first, so it is refused with the same words as the read.
        const auto edited = edit(c.path, "ok", "no");
        EXPECT_FALSE(edited.success);
        EXPECT_EQ(edited.output, c.output) << c.path;
    }
    // The edit matched "ok" in principle, so unchanged bytes show that it stopped before writing.
    EXPECT_EQ(w.read("bad.txt"), "ok\xff\xfe");
}

TEST_F(FileToolsTest, AFileThatIsNotUtf8PastTheLinesAskedForIsRefusedAllTheSame) {
    // The bad byte comes after a line of 204800 letters, far behind the lines asked for. A reader
    // that stopped at the last line wanted would miss it and report success.
    w.write("late.txt", "one\ntwo\n" + std::string(200 << 10, 'a') + "\nbad\xff\n");
    struct Case {
        std::optional<std::uint64_t> start;
        std::optional<std::uint64_t> end;
    };
    for (const Case& lines : {Case{std::nullopt, std::nullopt}, Case{1, 1}, Case{2, 2},
                              Case{std::nullopt, 2}}) {
        const auto result = read("late.txt", lines.start, lines.end);
        EXPECT_FALSE(result.success) << lines.start.value_or(0) << "-" << lines.end.value_or(0);
        EXPECT_EQ(result.output, "Error reading file: stream did not contain valid UTF-8");
    }
}

TEST_F(FileToolsTest, WritesCreateFoldersAndReplaceFiles) {
    // Neither folder exists yet, and empty content still has to produce a file.
    const auto created = write("a/b/c.txt", "");
    EXPECT_TRUE(created.success);
    EXPECT_EQ(created.output, "Successfully wrote 0 bytes to a/b/c.txt");
    EXPECT_TRUE(fs::is_regular_file(w.ws() / "a/b/c.txt"));

    w.write("keep.sh", "old");
    fs::permissions(w.ws() / "keep.sh", fs::perms(0750));
    const auto replaced = write("keep.sh", "né\n");
    EXPECT_TRUE(replaced.success);
    // Bytes are counted, not characters: "é" takes two, which makes four with the "n" and the line
    // feed.
    EXPECT_EQ(replaced.output, "Successfully wrote 4 bytes to keep.sh");
    EXPECT_EQ(w.read("keep.sh"), "né\n");
    // Replacing the content must not reset the mode, or a script would stop being executable.
    EXPECT_EQ(fs::status(w.ws() / "keep.sh").permissions(), fs::perms(0750));

    fs::create_directories(w.ws() / "folder");
    const auto onto_folder = write("folder", "x");
    EXPECT_FALSE(onto_folder.success);
    EXPECT_EQ(onto_folder.output, "Path '" + w.ws_text() + "/folder' is not a file");
    EXPECT_TRUE(fs::is_directory(w.ws() / "folder"));

    w.write("plain", "x");
    const auto under_file = write("plain/inner.txt", "x");
    EXPECT_FALSE(under_file.success);
    // Only the beginning is compared, which leaves the reason given after it open.
    EXPECT_TRUE(under_file.output.starts_with("Error creating directories: ")) << under_file.output;
}

TEST_F(FileToolsTest, EditsApplyTheChosenEdits) {
    w.write("f.txt", "a b a b a");
    // The counts are given as soon as there is more than one edit or one replacement. A single
    // edit with a single replacement gets the short message, as in the next call.
    EXPECT_EQ(edit("f.txt", "a", "c", true).output,
              "Successfully edited f.txt (1 edits, 3 replacements)");
    EXPECT_EQ(w.read("f.txt"), "c b c b c");
    EXPECT_EQ(edit("f.txt", "c b c b c", "one").output, "Successfully edited f.txt");

    // A non-empty list wins over the single edit; an empty one does not.
    const auto listed = edit("f.txt", "zzz", "yyy", false,
                             std::vector<edits::TextEdit>{{"one", "two"}, {"two", "three"}});
    EXPECT_EQ(listed.output, "Successfully edited f.txt (2 edits, 2 replacements)");
    EXPECT_EQ(edit("f.txt", "three", "four", false, std::vector<edits::TextEdit>{}).output,
              "Successfully edited f.txt");
    EXPECT_EQ(w.read("f.txt"), "four");

    const std::string none = "Provide either old_text and new_text, or a non-empty edits array.";
    EXPECT_EQ(edit("f.txt", {}, {}, {}, std::vector<edits::TextEdit>{}).output, none);
    // Half of a pair is treated like no edit at all, so the file is not touched.
    EXPECT_EQ(edit("f.txt", "four", {}).output, none);
}

TEST(ChosenEdits, AListWinsElseTheSingleEditElseNone) {
    const std::vector<edits::TextEdit> list{{"a", "b"}, {"c", "d", true}};
    // The single edit is given as well, to show that it is ignored and not added to the list.
    const auto listed = chosen_edits(list, "x", "y", true);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].old_text, "c");

    const auto single = chosen_edits(std::vector<edits::TextEdit>{}, "x", "y", true);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ((*single)[0].old_text, "x");
    EXPECT_EQ((*single)[0].new_text, "y");
    EXPECT_TRUE((*single)[0].replace_all);
    // A replace_all that was left out means false, so the edit has to match exactly once.
    EXPECT_FALSE(chosen_edits(std::nullopt, "x", "y", std::nullopt)->front().replace_all);

    EXPECT_FALSE(chosen_edits(std::nullopt, "x", std::nullopt, std::nullopt));
    EXPECT_FALSE(chosen_edits(std::vector<edits::TextEdit>{}, std::nullopt, "y", true));
}

TEST_F(FileToolsTest, EditsOfHugeFilesAreRefusedInBoundedMemory) {
    struct Case {
        std::string path;
        off_t size;
        bool edited;
    };
    // The limit itself is allowed and one byte more is not. The files are "first" and then zero
    // bytes, so the text to replace occurs once in each.
    const Case cases[] = {
        {"huge.txt", off_t{1} << 30, false},
        {"just-over.txt", static_cast<off_t>(kMaxEditFileBytes) + 1, false},
        {"at-the-limit.txt", static_cast<off_t>(kMaxEditFileBytes), true},
    };
    for (const auto& c : cases) {
        write_sparse(w.ws() / c.path, "first\n", c.size);
        // 256 MiB leaves room for a file at the limit and its edited copy, but not for the 1 GiB
        // file read whole.
        auto answer = tarn::testing::run_with_memory_limit(std::size_t{256} << 20, [&] {
            return json::write(edit(c.path, "first", "FIRST")).dump();
        });
        ASSERT_TRUE(answer) << c.path << ": " << answer.error();
        const Json result = Json::parse(*answer);
        EXPECT_EQ(result["success"], c.edited) << c.path;
        if (!c.edited) {
            EXPECT_EQ(result["output"], "File is too large to edit: it is over 16777216 bytes. "
                                        "Change it from the shell instead.");
            EXPECT_EQ(fs::file_size(w.ws() / c.path), static_cast<std::uintmax_t>(c.size));
        }
    }
}

TEST_F(FileToolsTest, AFailedEditLeavesTheFileUntouched) {
    // The first and third edits would match. None of them may reach the disk, so all edits have to
    // succeed before the file is written.
    w.write("f.txt", "a b c");
    const auto failed =
        edit("f.txt", {}, {}, {},
             std::vector<edits::TextEdit>{{"a", "A"}, {"missing", "M"}, {"c", "C"}});
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.output, "Edit 2 of 3 failed: old_text not found in file");
    EXPECT_EQ(w.read("f.txt"), "a b c");
    const auto single = edit("f.txt", "zzz", "y");
    EXPECT_EQ(single.output, "old_text not found in file");
}

// The shared escape table with the escape tree's root as the workspace and its top as the allowed
// root: refused paths change nothing outside and read nothing from there.
class FileToolEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    tarn::testing::EscapeTree tree;
    // Uses the tree, so it has to be declared after it: members are set up in the order they are
    // declared.
    tarn::testing::EscapeCase escape = tarn::testing::escape_cases(tree).at(GetParam());
    // The allowed root lies above the workspace, so a path that leaves the workspace but stays
    // under the top is not stopped by this list. The workspace check has to refuse it.
    policies::mount::MountAllowlist allowlist{{{tree.top().string(), true, std::nullopt}}, {}};
};

TEST_P(FileToolEscapes, TouchNothingOutsideTheWorkspace) {
    if (escape.url) {
        GTEST_SKIP() << "tool paths are not URLs";
    }
    // Taken before the three calls and compared after them, so one comparison covers all three
    // tools, whether the path was refused or not.
    const auto before = tree.outside_files();
    const std::string root = tree.root().string();
    const auto read = read_file({escape.path, {}, {}, root}, allowlist);
    const auto edited = edit_file({escape.path, "secret", "changed", {}, {}, root}, allowlist);
    const auto written = write_file({escape.path, "written", root}, allowlist);
    const bool refused = escape.expected == tarn::testing::Expect::Refused;
    if (refused) {
        EXPECT_FALSE(read.success) << read.output;
        EXPECT_FALSE(edited.success) << edited.output;
        EXPECT_FALSE(written.success) << written.output;
    } else if (!escape.path.ends_with("/")) {
        // For a permitted path just the write has a certain outcome, since reading and editing
        // need a file that may not be there. A path ending in a slash names a folder, so nothing
        // is claimed for it.
        EXPECT_TRUE(written.success) << written.output;
    }
    EXPECT_EQ(tree.outside_files(), before);
}

// Makes one test for each row of the table, and the index is the parameter the fixture looks the
// row up with.
INSTANTIATE_TEST_SUITE_P(Table, FileToolEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

// While a folder of the workspace is swapped for a link out, writes and edits land inside or
// fail; the file outside keeps its content.
TEST(FileToolRace, AFolderSwappedForALinkNeverLetsAWriteOut) {
    tarn::testing::EscapeTree tree;
    fs::create_directories(tree.root() / "away");
    // Both folders hold a target.txt, so the path leads to a file whichever of them stands behind
    // it. The contents differ: "secret" is found only outside, so the edit below can match only by
    // reading there.
    std::ofstream(tree.root() / "away" / "target.txt") << "inside";
    std::ofstream(tree.outside() / "target.txt") << "secret";
    const policies::mount::MountAllowlist allowlist{{{tree.top().string(), true, std::nullopt}},
                                                    {}};
    const std::string root = tree.root().string();
    {
        // The block ends the swapper's life before the outside file is read for the final check.
        tarn::testing::FolderSwapper swapper(tree.root() / "swap", tree.root() / "away",
                                             tree.outside());
        for (int i = 0; i < 400; ++i) {
            // The results are ignored because success and failure are both allowed while the
            // folder changes. What counts is the file outside.
            write_file({"swap/target.txt", "written", root}, allowlist);
            edit_file({"swap/target.txt", "secret", "edited", {}, {}, root}, allowlist);
        }
        // Without a single swap the loop would have tested nothing.
        EXPECT_GT(swapper.swaps(), 0);
    }
    EXPECT_EQ(testing::read_bytes(tree.outside() / "target.txt"), "secret");
}

} // namespace
} // namespace tarn::workspace::files
