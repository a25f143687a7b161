/*
 * Checks the helpers that validate, repair, trim, split, lower and classify UTF-8 text. Ill-formed
 * bytes run through most of the cases: they are replaced, reported or kept as ordinary non-blank
 * content, depending on the helper. Several tests move a cut or a stray byte through every
 * position, because the code works in blocks or piece by piece and must not depend on where these
 * fall. The last tests judge single code points and are not concerned with encoding.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/unicode.hpp"

namespace tarn::platform::text {
namespace {

TEST(Utf8Text, ReplacesEachIllFormedSubsequenceOnce) {
    // A character cut short gives one mark for all its bytes, so E2 82 becomes one. ED cannot be
    // followed by A0, so the encoded surrogate gives three marks, one a byte, and C0 AF gives two.
    // The literals are split before "b" because \xFF would otherwise take it as another hex digit.
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain/path", "plain/path"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"a\xE2\x82"
         "b",
         "a\uFFFD"
         "b"},                                  // truncated three-byte sequence
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF0\x9F\x98\x80\xC0\xAF", "\U0001F600\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_invalid_utf8(c.bytes), c.expected);
        // The same text is given again as a temporary, which may be repaired in place and must
        // give the same result.
        EXPECT_EQ(replace_invalid_utf8(std::string(c.bytes)), c.expected);
    }
}

// A well-formed text handed over keeps its buffer.
TEST(Utf8Text, AWellFormedTextHandedOverIsNotCopied) {
    // The text must be too long for the string's internal storage: short characters live inside
    // the object and would change address on any move.
    std::string page(4096, 'a');
    const char* const bytes = page.data();
    const std::string kept = replace_invalid_utf8(std::move(page));
    EXPECT_EQ(kept.data(), bytes);
}

// The ASCII run is read eight bytes at a time: a byte outside ASCII is found wherever it falls.
TEST(Utf8Text, ABytePastAnyRunOfAsciiIsJudged) {
    const std::string ascii = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    // Twenty-five letters make three blocks of eight and one letter more, so the odd byte meets
    // every place in a block as well as the remainder after the blocks.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        const std::string head = ascii.substr(0, at);
        const std::string tail = ascii.substr(at);
        const std::string invalid = head + "\xFF" + tail;
        const std::string valid = head + "\xC3\x89" + tail;
        EXPECT_EQ(ascii_prefix_length(invalid), at);
        EXPECT_FALSE(is_valid_utf8(invalid)) << at;
        EXPECT_TRUE(is_valid_utf8(valid)) << at;
        // The text already there shows that lowering appends and does not overwrite.
        std::string lowered = "kept:";
        append_unicode_lower(lowered, valid);
        EXPECT_EQ(lowered, "kept:" + to_unicode_lower(head) + "\xC3\xA9" + to_unicode_lower(tail));
    }
    // This adds Z, which the text above lacks.
    EXPECT_EQ(to_unicode_lower("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(ascii_prefix_length(ascii), ascii.size());
}

TEST(Utf8Text, TrimStopsAtIllFormedBytes) {
    // An ill-formed byte is not white space, so it ends the trimming and shields the blanks behind
    // it, as \x80 does below.
    EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode_whitespace("\u2003\u2003"), "");
    EXPECT_EQ(trim_unicode_whitespace("\x80 x"), "\x80 x");
}

TEST(Utf8Text, SplitsAtRunsOfUnicodeWhiteSpace) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(split_unicode_whitespace("  one\n\ttwo\u00A0three\u3000"),
              (Words{"one", "two", "three"}));
    // White space alone gives no words, not one empty word.
    EXPECT_EQ(split_unicode_whitespace("\u2003 \r\n"), Words{});
    EXPECT_EQ(split_unicode_whitespace("\xFF x"), (Words{"\xFF", "x"}));
    EXPECT_EQ(split_unicode_whitespace("\u05E9\u05DC\u05D5\u05DD \U0001F600"),
              (Words{"\u05E9\u05DC\u05D5\u05DD", "\U0001F600"}));
}

TEST(Utf8Text, CharBoundaryNeverCutsACharacter) {
    // "é" is two bytes, "😀" four.
    EXPECT_EQ(char_boundary_at_or_before("ab\xC3\xA9", 3), 2U);
    // The end of the text is itself a boundary, so 4 stays, whereas 3 falls inside "é" and goes
    // back to 2.
    EXPECT_EQ(char_boundary_at_or_before("ab\xC3\xA9", 4), 4U);
    EXPECT_EQ(char_boundary_at_or_before("\xF0\x9F\x98\x80x", 2), 0U);
    // A position past the end comes back as the length.
    EXPECT_EQ(char_boundary_at_or_before("short", 50), 5U);
}

// Every way of cutting each text into two or three pieces gives the answer of the whole text.
TEST(Utf8Text, ACheckerOfPiecesAnswersAsForTheWholeText) {
    // Besides good texts these hold stray bytes, characters cut off at the end, a surrogate and a
    // lead byte beyond Unicode's range. E2 41 82 has the right number of bytes but a letter in the
    // middle, so counting bytes is not enough.
    const std::vector<std::string> texts = {
        "plain",
        "caf\xC3\xA9",
        "\xF0\x9F\x98\x80 \xE2\x82\xAC",
        "ok\xFF\xFE",
        "\xC3",
        "x\xE2\x82",
        "\xE2\x41\x82",
        "\x80",
        "\xED\xA0\x80",
        "\xF5\x80\x80\x80",
        "",
        "a\xC3\xA9\xC3",
    };
    for (const std::string& text : texts) {
        for (std::size_t one = 0; one <= text.size(); ++one) {
            for (std::size_t two = one; two <= text.size(); ++two) {
                // A checker carries an unfinished character from piece to piece, so each way of
                // cutting needs a new one.
                Utf8Checker checker;
                checker.add(std::string_view(text).substr(0, one));
                checker.add(std::string_view(text).substr(one, two - one));
                checker.add(std::string_view(text).substr(two));
                // A text that ends within a character, such as a lone C3, is not complete although
                // no wrong byte has been seen.
                EXPECT_EQ(checker.complete(), is_valid_utf8(text))
                    << ::testing::PrintToString(text) << " cut at " << one << ", " << two;
            }
        }
    }
}

// Letters and digits of every script; of ASCII, as GLib's tables give them.
TEST(UnicodeText, AlphanumericsAreLettersAndDigits) {
    for (char32_t c = 0; c < 0x80; ++c) {
        EXPECT_EQ(is_unicode_alphanumeric(c), g_unichar_isalnum(c) != 0) << static_cast<int>(c);
    }
    // Letters of several scripts and an Arabic-Indic digit: the answer must not stop at ASCII.
    for (const char32_t c : {U'é', U'ß', U'Ж', U'٣', U'字'}) {
        EXPECT_TRUE(is_unicode_alphanumeric(c)) << static_cast<int>(c);
    }
    for (const char32_t c : {U'€', U'—', U'\u00A0', U'😀'}) {
        EXPECT_FALSE(is_unicode_alphanumeric(c)) << static_cast<int>(c);
    }
}

TEST(UnicodeText, HiddenCharactersAreControlsAndInvisibleFormatCharacters) {
    // These sit at the edges of the hidden ranges, and the second list holds many of their outer
    // neighbours: 0x1F is hidden and 0x20 is not, 0x200B is and 0x200A is not, 0x2069 is and
    // 0x206A is not.
    for (const char32_t c :
         std::initializer_list<char32_t>{0x00, 0x1F, 0x7F, 0x85, 0x9F, 0x200B, 0x200F, 0x2028,
                                         0x202E, 0x2060, 0x2069, 0xFEFF}) {
        EXPECT_TRUE(is_hidden_character(c)) << static_cast<int>(c);
    }
    for (const char32_t c :
         std::initializer_list<char32_t>{0x20, 0x7E, 0xA0, 0xE9, 0x200A, 0x2010, 0x2027, 0x202F,
                                         0x205F, 0x206A, 0xFEFE, 0xFFFD}) {
        EXPECT_FALSE(is_hidden_character(c)) << static_cast<int>(c);
    }
    // U+202E makes the text after it display from right to left, so a name can look different from
    // what it holds.
    EXPECT_TRUE(has_hidden_character("ok\u202eelif_eteled"));
    // A tab is a control character and counts as hidden, although it is common in plain text.
    EXPECT_TRUE(has_hidden_character("a\tb"));
    EXPECT_FALSE(has_hidden_character("café_ок"));
    EXPECT_FALSE(has_hidden_character(""));
}

} // namespace
} // namespace tarn::platform::text
