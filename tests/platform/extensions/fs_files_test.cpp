/*
 * Exercises the file operations of the fs extension on real files in a temporary folder that plays
 * the home folder. Every call goes through the same PathScope, which admits the folder and all
 * below it, so failures here come from the operations and their options and not from the scope.
 * Two further tests cover the byte-to-JSON text and the table that maps resource ids to open
 * objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/extensions/fs.hpp"
#include "platform/extensions/fs_files.hpp"
#include "platform/extensions/fs_ops.hpp"
#include "platform/shell/access_control.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::extensions {
namespace {

namespace fs = std::filesystem;

// Operations inside a home folder admitted by an explicit "$HOME/**" scope.
class FsFilesTest : public ::testing::Test {
protected:
    // No base directory is given, so the path is absolute and the scope's base lookup, which
    // answers nothing, is not needed.
    PathArg at(const std::string& relative) const {
        return {(temp_.path() / relative).string(), std::nullopt};
    }

    testing::TempDir temp_{"tarn-fs-files"};
    // The scope is built from temp_.path(), so temp_ has to stay declared before it. The folder
    // and its content are two separate patterns.
    PathScope scope_{shell::ResolvedAccess{.command_scope = {},
                                           .global_scope = {.allow = {Json{{"path", "$HOME"}},
                                                                      Json{{"path", "$HOME/**"}}},
                                                            .deny = {}}},
                     temp_.path(), [](BaseDirectory) { return std::optional<fs::path>(); }};
};

TEST_F(FsFilesTest, WholeFileWritesHonourTheirOptions) {
    // The explicit length keeps the leading zero byte, which would otherwise end the literal at
    // once.
    ASSERT_TRUE(write_file(scope_, at("a.bin"), std::string("\x00\xff", 2), {}).has_value());
    ASSERT_TRUE(write_file(scope_, at("a.bin"), "+", {.append = true}).has_value());
    EXPECT_EQ(read_file(scope_, at("a.bin")).value(), std::string("\x00\xff+", 3));

    auto exclusive = write_file(scope_, at("a.bin"), "x", {.create_new = true});
    ASSERT_FALSE(exclusive.has_value());
    EXPECT_NE(exclusive.error().find("Failed to write file"), std::string::npos);
    // The refused exclusive write must leave the three bytes written before it untouched.
    EXPECT_EQ(read_file(scope_, at("a.bin")).value(), std::string("\x00\xff+", 3));

    auto no_create = write_file(scope_, at("missing.txt"), "x", {.create = false});
    ASSERT_FALSE(no_create.has_value());
    EXPECT_FALSE(path_exists(scope_, at("missing.txt")).value());
}

TEST_F(FsFilesTest, FoldersAreListedCreatedAndRemoved) {
    ASSERT_TRUE(make_dir(scope_, at("d/e/f"), true, std::nullopt).has_value());
    // The folder now exists, and without the recursive flag creating it again is an error.
    ASSERT_FALSE(make_dir(scope_, at("d/e/f"), false, std::nullopt).has_value());
    ASSERT_TRUE(write_file(scope_, at("d/file.txt"), "x", {}).has_value());

    auto entries = read_dir(scope_, at("d")).value();
    // Folder listings come in no fixed order, so they are sorted before being compared by
    // position.
    std::ranges::sort(entries, {}, &DirEntry::name);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "e");
    EXPECT_TRUE(entries[0].is_directory);
    EXPECT_EQ(entries[1].name, "file.txt");
    EXPECT_TRUE(entries[1].is_file);

    // A folder with content goes only when asked for recursively.
    EXPECT_FALSE(remove_path(scope_, at("d"), false).has_value());
    EXPECT_TRUE(path_exists(scope_, at("d/file.txt")).value());
    ASSERT_TRUE(remove_path(scope_, at("d"), true).has_value());
    EXPECT_FALSE(path_exists(scope_, at("d")).value());
    // Recursive removal does not turn a missing path into success.
    EXPECT_FALSE(remove_path(scope_, at("d"), true).has_value());
}

TEST_F(FsFilesTest, OpenFilesReadWriteSeekAndTruncate) {
    auto file = open_file(scope_, at("f.txt"), {.read = true, .write = true, .create = true});
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ((*file)->write("hello world").value(), 11u);
    // Writing 11 bytes leaves the position at the end; five back from there is 6, where "world"
    // starts.
    EXPECT_EQ((*file)->seek(-5, SeekFrom::End).value(), 6u);
    EXPECT_EQ((*file)->read(100).value(), "world");
    // At the end of the file a read succeeds with no bytes.
    EXPECT_EQ((*file)->read(100).value(), "");
    ASSERT_TRUE((*file)->truncate(5).has_value());
    EXPECT_EQ((*file)->stat().value().size, 5u);

    // Creating without write access is refused before the disk is touched, as the last check
    // shows.
    auto read_only = open_file(scope_, at("new.txt"), {.create = true});
    ASSERT_FALSE(read_only.has_value());
    EXPECT_NE(read_only.error().find("needs write or append access"), std::string::npos);
    EXPECT_FALSE(fs::exists(temp_ / "new.txt"));
}

TEST_F(FsFilesTest, LineReaderSplitsEveryBreak) {
    // The text has a CRLF, two line feeds in a row and no final break, which gives four lines, the
    // third empty.
    ASSERT_TRUE(write_file(scope_, at("lines.txt"), "one\r\ntwo\n\nlast", {}).has_value());
    LineReader reader(open_file(scope_, at("lines.txt"), {}).value());
    std::vector<std::string> lines;
    // The result holds an optional: an empty optional means the end, apart from a read error.
    while (auto line = reader.next().value()) {
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
    EXPECT_FALSE(reader.next().value().has_value());
}

TEST(BytesJsonText, WritesEveryByteAsANumber) {
    EXPECT_EQ(bytes_json_text(""), "[]");
    // Bytes from 0x80 up must print as 128 to 255, which a signed char would turn negative.
    EXPECT_EQ(bytes_json_text(std::string("\x00\x7f\x80\xff", 4)), "[0,127,128,255]");
}

TEST(ResourceTable, HandsOutResourcesByKindUntilClosed) {
    ResourceTable table;
    const auto rid = table.add(std::make_shared<std::string>("x"));
    EXPECT_EQ(*table.get<std::string>(rid), "x");
    // Asking for the wrong type gives null and leaves the entry in place, as the close below still
    // succeeds.
    EXPECT_EQ(table.get<int>(rid), nullptr);
    EXPECT_TRUE(table.close(rid));
    EXPECT_EQ(table.get<std::string>(rid), nullptr);
    EXPECT_FALSE(table.close(rid));
}

} // namespace
} // namespace tarn::platform::extensions
