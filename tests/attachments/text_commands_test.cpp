/*
 * Runs the attachment commands for text files through the harness, from JSON arguments to the
 * answered record and the copy on disk. A file arrives as a byte array, as Base64 or as a path; it
 * is checked, stored under a new id and described by a record whose storagePath later serves for
 * reading and deleting. The tests pin the texts of refusals, the order of the checks and the
 * figures in the metadata. Each test gets its own harness, so stored files do not carry over.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "attachment_harness.hpp"
#include "image_fixtures.hpp"
#include "platform/crypto/sha256.hpp"

namespace tarn::attachments {
namespace {

namespace fs = std::filesystem;
using testing::byte_array;

// 5 MiB, that is 5242880 bytes; a file of exactly this size is still accepted.
constexpr std::size_t kLimit = 5 * 1024 * 1024;
constexpr const char* kOnlyText = "Only text files can be attached right now.";

class TextAttachments : public ::testing::Test {
protected:
    testing::AttachmentHarness harness_;

    Json from_bytes(const std::string& filename, const std::string& bytes,
                    const Json& mime_type = nullptr, const Json& source = nullptr) const {
        Json input = {
            {"filename", filename}, {"mimeType", mime_type}, {"bytes", byte_array(bytes)}};
        // A null source leaves the key out altogether, whereas a null mimeType is sent as an
        // explicit null. An empty string is sent as it is, which lets the tests tell an absent
        // label from an empty one.
        if (!source.is_null()) {
            input["source"] = source;
        }
        return {{"input", input}};
    }
    // Large files travel as Base64, as the page sends them.
    static Json from_base64(const std::string& filename, const std::string& bytes) {
        return {{"input", {{"filename", filename}, {"data", testing::base64(bytes)}}}};
    }
    // The error of a refused preparation; nothing may be left in the attachments folder.
    std::string refused(const Json& arguments) const {
        std::string error = harness_.error("attachment_prepare_text_file_from_bytes", arguments);
        // Holds only while the test has stored nothing before, so do not call this after an
        // accepted preparation in the same test.
        EXPECT_TRUE(harness_.stored_files().empty());
        return error;
    }
};

TEST_F(TextAttachments, StoresTheCopyAndAnswersTheRecordInOrder) {
    const std::string text = "h\u00e9llo\n";
    const Json record = harness_.ok("attachment_prepare_text_file_from_bytes",
                                    from_bytes(" notes/caf\u00e9.md", text, "Text/Plain ", "drop"));
    // The keys are compared as a sequence, so a change in the order in which the record is written
    // fails the test even if the contents are equal.
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "source", "filename", "mimeType",
                                              "sizeBytes", "storagePath", "sha256", "metadata"}));
    const std::string id = record["id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("att_[0-9a-f-]{36}")));
    EXPECT_EQ(record["kind"], "text");
    EXPECT_EQ(record["source"], "drop");
    EXPECT_EQ(record["filename"], "caf\u00e9.md");
    // The media type is returned exactly as it was sent, with its capitals and trailing space,
    // although the text check ignores case.
    EXPECT_EQ(record["mimeType"], "Text/Plain ");
    // Bytes and characters differ here: the accented letter takes two bytes, so the size is 7
    // while characterCount below is 6.
    EXPECT_EQ(record["sizeBytes"], text.size());
    // The record keeps the accented name, but the file on disk carries the sanitised one, inside a
    // folder named after the id.
    EXPECT_EQ(record["storagePath"], (harness_.root() / id / "caf_.md").string());
    EXPECT_EQ(record["sha256"], platform::crypto::sha256_hex(text));
    EXPECT_EQ(record["metadata"],
              Json::parse(R"({"text":{"characterCount":6,"lineCount":1,"preview":"héllo"}})"));
    EXPECT_EQ(harness_.ok("attachment_read_stored_text", {{"storagePath", record["storagePath"]}}),
              text);
}

TEST_F(TextAttachments, NameExtensionOrMediaTypeDecideWhatCountsAsText) {
    struct Case {
        const char* name;
        Json mime_type;
        bool accepted;
    };
    // The bytes are the same in all cases, so only the name and the media type decide. Extensions
    // and whole names such as Makefile are compared without regard to case. A leading dot starts
    // no extension, which is why ".md" is refused while ".env" passes as a whole name. Parameters
    // after a semicolon are tolerated for text/csv but not for application/json.
    const Case cases[] = {
        {"notes.MD", nullptr, true},
        {"README", nullptr, false},
        {"README", "text/plain", true},
        {"Makefile", nullptr, true},
        {"DOCKERFILE", nullptr, true},
        {"Dockerfile.dev", nullptr, false},
        {"Dockerfile.dev", "text/x-dockerfile", true},
        {".env", nullptr, true},
        {".env.local", nullptr, false},
        {".env.local", "text/plain", true},
        {"values.data", "APPLICATION/JSON", true},
        {"values.data", "application/json; charset=utf-8", false},
        {"values.data", "text/csv; charset=utf-8", true},
        {"values.data", " \t", false},
        {"script.PS1", nullptr, true},
        {"name.", nullptr, false},
        {".md", nullptr, false},
        {"..", nullptr, false},
        {"photo.png", nullptr, false},
    };
    for (const auto& c : cases) {
        const auto answer = harness_.call("attachment_prepare_text_file_from_bytes",
                                          from_bytes(c.name, "plain", c.mime_type));
        EXPECT_EQ(answer.ok, c.accepted) << c.name << " " << c.mime_type.dump();
        if (!c.accepted) {
            // A refused call carries its message as the value, so the same field holds a record or
            // a text depending on ok.
            EXPECT_EQ(answer.value, kOnlyText) << c.name;
        }
    }
}

TEST_F(TextAttachments, RefusesBadInputWithTheTextOfItsFirstFailingCheck) {
    const std::string png = testing::make_png(2, 2);
    struct Case {
        Json arguments;
        const char* error;
    };
    // The first rows carry two faults at once and so fix the order: a bad source wins over empty
    // content, and a missing name wins over empty content too. The later rows show that an
    // accepted name or media type does not help when the bytes are not text: invalid UTF-8 is
    // refused, and so is a NUL byte, even though it is valid UTF-8.
    const Case cases[] = {
        {from_bytes("a.txt", "", nullptr, "clipboard"), "This file cannot be attached."},
        {from_bytes("a.txt", "x", nullptr, "Drop"), "This file cannot be attached."},
        {from_bytes("a.txt", "x", nullptr, ""), "This file cannot be attached."},
        {from_bytes("  ", ""), "Choose a text file."},
        {from_bytes("dir/", "x"), "Choose a text file."},
        {from_bytes("a.txt", ""), "This file is empty."},
        {from_bytes("image.txt", png), kOnlyText},
        {from_bytes("doc.pdf", "%PDF-1.4\n\xe2\x28\xa1", "text/plain"), kOnlyText},
        {from_bytes("utf16.txt", std::string("h\0i\0", 4)), kOnlyText},
        {from_bytes("latin1.txt", "caf\xe9"), kOnlyText},
        {from_bytes("zero.txt", std::string("a\0b", 3)), kOnlyText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused(c.arguments), c.error) << c.arguments.dump().substr(0, 120);
    }
    // One byte above the limit, 5242881 in all. Sent as Base64, whose text is about a third
    // longer, so the limit concerns the decoded bytes.
    EXPECT_EQ(harness_.error("attachment_prepare_text_file_from_base64",
                             from_base64("a.txt", std::string(kLimit + 1, 'a'))),
              "This file is too large.");
    EXPECT_TRUE(harness_.stored_files().empty());
}

TEST_F(TextAttachments, AcceptsExactlyTheSizeLimit) {
    const Json record = harness_.ok("attachment_prepare_text_file_from_base64",
                                    from_base64("big.log", std::string(kLimit, 'a')));
    EXPECT_EQ(record["sizeBytes"], kLimit);
    // Compares the file on disk as well, so a copy cut short would be noticed even if the record
    // gave the right size.
    EXPECT_EQ(fs::file_size(record["storagePath"].get<std::string>()), kLimit);
}

TEST_F(TextAttachments, CountsCharactersLinesAndBuildsThePreview) {
    // Builds 500 pairs of "word" plus tab and "line" plus CRLF. In the preview each run of
    // whitespace becomes one space, so every word takes five characters.
    std::string thousand_words;
    for (int i = 0; i < 1000; ++i) {
        thousand_words += i % 2 == 0 ? "word\t" : "line\r\n";
    }
    struct Case {
        std::string text;
        std::uint64_t characters;
        std::uint64_t lines;
        std::string preview;
    };
    // A final newline closes the last line instead of opening another, so "\n\n" has two lines and
    // "one" has one. CRLF counts as two characters but one line break. In the fourth case the byte
    // order mark counts as a character and stays in the preview: mark, x, two spaces, y, two
    // newlines, z and a newline make 9. Unicode spaces are collapsed and trimmed like plain ones.
    const Case cases[] = {
        {"\n\n", 2, 2, ""},
        {"a\r\nb", 4, 2, "a b"},
        {"one", 3, 1, "one"},
        {"\xef\xbb\xbfx  y\n\nz\n", 9, 3, "\xef\xbb\xbfx y z"},
        {"\u3000\u00e9t\u00e9\u2003 mots\u00a0", 11, 1, "\u00e9t\u00e9 mots"},
    };
    for (const auto& c : cases) {
        const Json record =
            harness_.ok("attachment_prepare_text_file_from_bytes", from_bytes("t.txt", c.text));
        const Json& text = record["metadata"]["text"];
        EXPECT_EQ(text["characterCount"], c.characters) << c.text;
        EXPECT_EQ(text["lineCount"], c.lines) << c.text;
        EXPECT_EQ(text["preview"], c.preview) << c.text;
    }
    const Json record =
        harness_.ok("attachment_prepare_text_file_from_bytes", from_bytes("t.txt", thousand_words));
    const std::string preview = record["metadata"]["text"]["preview"];
    // 56 words of five characters each fill the 280 exactly. The last one is a space, so the text
    // is not trimmed again after the cut.
    EXPECT_EQ(preview.size(), 280u);
    EXPECT_EQ(preview.substr(0, 20), "word line word line ");
}

TEST_F(TextAttachments, DecodesStrictBase64AndNamesFromTheFilename) {
    const std::string data = testing::base64("a,b\n1,2\n");
    // Whitespace around the Base64 text is allowed, unlike whitespace inside it, which the list
    // below refuses.
    const Json accepted =
        harness_.ok("attachment_prepare_text_file_from_base64",
                    {{"input", {{"filename", "data.csv"}, {"data", "  " + data + "\n"}}}});
    EXPECT_EQ(accepted["source"], "upload");
    // A media type that was never sent still appears in the record, as null.
    EXPECT_EQ(accepted["mimeType"], nullptr);
    EXPECT_EQ(accepted["metadata"]["text"]["lineCount"], 2);
    // Covers a space or newline inside the text, missing or partial padding, leftover bits that
    // are not zero after the last whole byte, the URL variant of the alphabet, and a data URL
    // given in place of bare Base64.
    const std::string bad[] = {
        "YWJj ZA==", "YWJjZA", "YWJjZA=", "YWJjZB==", "-_8=", "data:text/plain;base64,YQ==",
        "YW\nJj"};
    for (const auto& text : bad) {
        // The Base64 text is judged before the source label.
        EXPECT_EQ(
            harness_.error("attachment_prepare_text_file_from_base64",
                           {{"input", {{"filename", "a.txt"}, {"source", "bad"}, {"data", text}}}}),
            "This file cannot be attached.")
            << text;
    }
}

TEST_F(TextAttachments, PreparesFromAChosenPathByItsLastComponent) {
    const fs::path chosen = harness_.chosen_file("config.toml", "a = 1\n");
    const Json record =
        harness_.ok("attachment_prepare_text_file_from_path",
                    {{"input", {{"path", chosen.string()}, {"mimeType", nullptr}}}});
    EXPECT_EQ(record["filename"], "config.toml");
    // The path leads to an existing folder, yet the answer is the one for a missing name, because
    // ".." is not accepted as a last component.
    EXPECT_EQ(harness_.error("attachment_prepare_text_file_from_path",
                             {{"input", {{"path", (chosen.parent_path() / "..").string()}}}}),
              "Choose a text file.");
    // Here the name is fine and the read fails, so the system's own text is appended to the
    // message.
    EXPECT_EQ(harness_.error("attachment_prepare_text_file_from_path",
                             {{"input", {{"path", (chosen.parent_path() / "gone.txt").string()}}}}),
              "Could not read file: No such file or directory");
    const fs::path large = harness_.chosen_file("large.txt", std::string(kLimit + 10, 'a'));
    EXPECT_EQ(harness_.error("attachment_prepare_text_file_from_path",
                             {{"input", {{"path", large.string()}}}}),
              "This file is too large.");
}

TEST_F(TextAttachments, HostileNamesStayInsideTheAttachmentFolder) {
    // The record keeps all 304 characters of the name, while the stored file is cut to 160 and
    // loses its extension.
    const Json long_name = harness_.ok("attachment_prepare_text_file_from_bytes",
                                       from_bytes(std::string(300, 'n') + ".txt", "x"));
    EXPECT_EQ(long_name["filename"].get<std::string>().size(), 304u);
    EXPECT_EQ(fs::path(long_name["storagePath"].get<std::string>()).filename(),
              std::string(160, 'n'));
    const Json with_nul = harness_.ok("attachment_prepare_text_file_from_bytes",
                                      from_bytes(std::string("a\0b.txt", 7), "x"));
    EXPECT_EQ(fs::path(with_nul["storagePath"].get<std::string>()).filename(), "a_b.txt");
    // Only "passwd.txt" survives the cut at the slashes. The copy lies at root, id, name, so two
    // steps up must give the root again.
    const Json escaped = harness_.ok("attachment_prepare_text_file_from_bytes",
                                     from_bytes("../../../etc/passwd.txt", "x"));
    EXPECT_EQ(fs::path(escaped["storagePath"].get<std::string>()).parent_path().parent_path(),
              harness_.root());
    // Three copies have been stored by now, so the check after the loop compares counts instead of
    // expecting an empty folder.
    const auto before = harness_.stored_files().size();
    // Sanitising leaves ".." as it is, so the target is a folder and the write fails. The media
    // type is needed to get past the text check; without it the refusal would come earlier and
    // with another text.
    for (const char* name : {"..", "."}) {
        EXPECT_EQ(harness_.error("attachment_prepare_text_file_from_bytes",
                                 from_bytes(name, "x", "text/plain")),
                  "Failed to save attached file: Is a directory")
            << name;
    }
    EXPECT_EQ(harness_.stored_files().size(), before);
    EXPECT_FALSE(fs::exists(harness_.root().parent_path() / "x"));
}

TEST_F(TextAttachments, TwoPreparationsOfTheSameBytesAreIndependentCopies) {
    const Json first =
        harness_.ok("attachment_prepare_text_file_from_bytes", from_bytes("a.txt", "same"));
    const Json second =
        harness_.ok("attachment_prepare_text_file_from_bytes", from_bytes("a.txt", "same"));
    // Name and bytes are equal, but each call draws a new id and with it a new folder. Only the
    // hash, which depends on the bytes alone, is shared, so deleting one copy leaves the other in
    // place.
    EXPECT_NE(first["id"], second["id"]);
    EXPECT_NE(first["storagePath"], second["storagePath"]);
    EXPECT_EQ(first["sha256"], second["sha256"]);
}

TEST_F(TextAttachments, ReadingBackADeletedOrBrokenCopyFails) {
    const Json record =
        harness_.ok("attachment_prepare_text_file_from_bytes", from_bytes("a.txt", "text"));
    const Json path = {{"storagePath", record["storagePath"]}};
    // Replaces the stored text with one byte that is not valid UTF-8. The file can still be
    // opened, so the error has no system text, unlike the one after deletion.
    std::ofstream(record["storagePath"].get<std::string>(), std::ios::binary)
        << std::string("\xff", 1);
    EXPECT_EQ(harness_.error("attachment_read_stored_text", path),
              "This file is no longer available.");
    EXPECT_EQ(harness_.ok("attachment_delete_stored_file", path), nullptr);
    // The second deletion also answers null, in line with delete_stored_file accepting a copy that
    // is gone.
    EXPECT_EQ(harness_.ok("attachment_delete_stored_file", path), nullptr);
    EXPECT_EQ(harness_.error("attachment_read_stored_text", path),
              "This file is no longer available: No such file or directory");
    // The folder of a deleted copy remains, so this list must hold files and not empty folders.
    EXPECT_TRUE(harness_.stored_files().empty());
}

} // namespace
} // namespace tarn::attachments
