/*
 * Pins with tables of inputs and results how a display name, a source label, an on-disk name and
 * an attachment id are formed. basename and chosen_file_name are not interchangeable: the first
 * cuts text at either kind of slash and may give an empty string, the second takes the last
 * component of a path and may give nothing at all.
 */
#include "attachments/naming.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tarn::attachments {
namespace {

TEST(Basename, TakesTheLastPieceOfEitherSeparatorTrimmed) {
    const std::pair<std::string, std::string> cases[] = {
        {"notes.md", "notes.md"},
        {"  dir/sub/report (1).txt  ", "report (1).txt"},
        {"C:\\Users\\me\\photo.png", "photo.png"},
        {"a/b\\ c.txt ", "c.txt"},
        {"dir/", ""},
        {"   ", ""},
        {"../..", ".."},
        {"\u00a0caf\u00e9.txt\u2003", "caf\u00e9.txt"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(basename(name), expected) << name;
    }
}

TEST(ValidateSource, AcceptsTheFourLabelsExactlyAndDefaultsToUpload) {
    EXPECT_EQ(validate_source(std::nullopt).value(), "upload");
    for (const char* label : {"drop", "paste", "upload", "tool_output"}) {
        EXPECT_EQ(validate_source(std::string(label)).value(), label);
    }
    // Matching ignores neither case nor spaces, and an empty label is refused; only an absent one
    // falls back to "upload".
    for (const char* label : {"Drop", "", " drop", "clipboard"}) {
        const auto refused = validate_source(std::string(label));
        ASSERT_FALSE(refused.has_value()) << label;
        EXPECT_EQ(refused.error(), "This file cannot be attached.");
    }
}

TEST(SanitizeStorageName, KeepsPlainAsciiAndReplacesEveryOtherCharacter) {
    // One underscore stands for one character, not one byte, so the four-byte emoji gives a single
    // "_". The explicit length 7 keeps the NUL inside the string.
    const std::pair<std::string, std::string> cases[] = {
        {"Report (final)-v2_a.b.txt", "Report (final)-v2_a.b.txt"},
        {"caf\u00e9.txt", "caf_.txt"},
        {"\xf0\x9f\x98\x80.png", "_.png"},
        {std::string("a\0b.txt", 7), "a_b.txt"},
        {"a/b:c*.txt", "a_b_c_.txt"},
        {"", "attachment.txt"},
        {"   ", "attachment.txt"},
        {"..", ".."},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(sanitize_storage_name(name), expected) << name;
    }
    EXPECT_EQ(sanitize_storage_name(std::string(200, 'x')), std::string(160, 'x'));
    // The cut to 160 characters takes no account of the extension, so ".txt" is lost here.
    EXPECT_EQ(sanitize_storage_name(std::string(300, 'x') + ".txt"), std::string(160, 'x'));
}

TEST(NewAttachmentId, IsAttPrefixAndARandomVersionFourUuid) {
    const std::regex form(
        "att_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = new_attachment_id();
    // Four characters of prefix plus the 36 of a hyphenated UUID.
    EXPECT_EQ(first.size(), 40u);
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, new_attachment_id());
}

TEST(ChosenFileName, IsTheLastComponentWhenItNamesSomething) {
    // A trailing slash or "/." is skipped, while "..", the bare root and a name that is not valid
    // UTF-8 give nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/home/me/notes.txt", "notes.txt"},
        {"/home/me/dir/", "dir"},
        {"/home/me/dir/.", "dir"},
        {"relative.md", "relative.md"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/home/me/..", std::nullopt},
        {"..", std::nullopt},
        {"/home/me/bad\xff.txt", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(chosen_file_name(path), expected) << path;
    }
}

} // namespace
} // namespace tarn::attachments
