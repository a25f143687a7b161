/*
 * Checks how loosely typed tool arguments become a parse configuration: page selections,
 * languages, numeric limits, language data folders and enum names. Each helper is called directly,
 * and then build_pdf_parse_config is called with the same kinds of raw values to show which
 * defaults and clamps it applies. Error texts are compared in full, so rewording one breaks a test
 * here. Most cases work on plain values; the language data test also uses temporary folders and
 * the installed data area.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "pdf/parse_options.hpp"
#include "platform/install/layout.hpp"
#include "support/temp_dir.hpp"

namespace tarn::pdf {
namespace {

namespace fs = std::filesystem;

// A selection becomes inclusive ranges, sorted and merged. In "9-12, 1-3, 4, 11-20, 30" the
// neighbours 1-3 and 4 join into 1-4, and the overlapping 9-12 and 11-20 join into 9-20. A page 0
// passes at this stage, as do a leading plus and leading zeros. The selection that ends at
// 4294967295 joins its neighbour at the top of the 32-bit range, where adding one to the last page
// would wrap to 0.
TEST(PdfParseOptions, PageSelectionsParseOrFailWithTheirTexts) {
    const std::vector<std::pair<const char*, PageSelection>> good = {
        {"3, 1-2, 2", {{1, 3}}},
        {"+4", {{4, 4}}},
        {"2-2", {{2, 2}}},
        {"07", {{7, 7}}},
        {" 5 - 6 ,1", {{1, 1}, {5, 6}}},
        {"0", {{0, 0}}},
        {"4294967295", {{4294967295U, 4294967295U}}},
        {"1-4294967295", {{1, 4294967295U}}},
        {"9-12, 1-3, 4, 11-20, 30", {{1, 4}, {9, 20}, {30, 30}}},
        {"4294967295, 1-4294967294", {{1, 4294967295U}}},
    };
    for (const auto& [text, pages] : good) {
        auto parsed = validate_pdf_parse_target_pages(std::string(text));
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(parsed->value(), pages) << text;
    }
    // The message quotes the piece that failed, not the whole selection: "1-x" reports x, and "-3"
    // reports an empty number because the text before the dash is empty. The last case is 2049 +
    // 2048 = 4097 bytes, one over the limit, and its length is reported ahead of the bad numbers
    // it also contains.
    const std::vector<std::pair<std::string, const char*>> bad = {
        {"5-3", "Invalid target_pages: invalid range: 5-3"},
        {"a", "Invalid target_pages: invalid page number: a"},
        {"1,", "Invalid target_pages: invalid page number: "},
        {"1,,2", "Invalid target_pages: invalid page number: "},
        {"+", "Invalid target_pages: invalid page number: +"},
        {"-3", "Invalid target_pages: invalid page number: "},
        {"4294967296", "Invalid target_pages: invalid page number: 4294967296"},
        {"1-x", "Invalid target_pages: invalid page number: x"},
        {"2.5", "Invalid target_pages: invalid page number: 2.5"},
        {std::string(2049, '1') + std::string(2048, ','),
         "Invalid target_pages: the selection is longer than 4096 bytes"},
    };
    for (const auto& [text, message] : bad) {
        auto parsed = validate_pdf_parse_target_pages(std::string(text));
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), message);
    }
    // An absent selection is a success that holds no value, distinct from an error.
    EXPECT_EQ(validate_pdf_parse_target_pages(std::nullopt).value(), std::nullopt);
}

TEST(PdfParseOptions, TextsAndLanguagesNormalise) {
    // A no-break space counts as white space too, and a text that is blank after trimming becomes
    // absent.
    EXPECT_EQ(normalize_optional_string(std::string(" \u00a0 ")), std::nullopt);
    EXPECT_EQ(normalize_optional_string(std::string(" 1-2\n")), "1-2");
    EXPECT_EQ(normalize_optional_string(std::nullopt), std::nullopt);
    // The two-letter "en" is mapped to "eng" in either case, other codes are just lowercased, and
    // blank or absent input falls back to "eng". Lowercasing reaches accented letters here, unlike
    // in normalized_text_words.
    const std::vector<std::pair<std::optional<std::string>, const char*>> languages = {
        {std::string(" EN "), "eng"}, {std::string("Eng"), "eng"},
        {std::string("deu"), "deu"},  {std::string("   "), "eng"},
        {std::nullopt, "eng"},        {std::string("\u00c9X"), "\u00e9x"},
    };
    for (const auto& [given, normal] : languages) {
        EXPECT_EQ(normalize_pdf_parse_ocr_language(given), normal) << given.value_or("<none>");
    }
}

TEST(PdfParseOptions, TheConfigurationTakesDefaultsAndClamps) {
    // The first argument selects JSON output, the fifth switches OCR on and the ninth keeps small
    // text. Absent values take defaults, while the path is trimmed and the blank password is
    // dropped.
    const auto defaults = build_pdf_parse_config(false, std::nullopt, std::nullopt, std::nullopt,
                                                 true, std::nullopt, std::string(" /data "),
                                                 std::string("  "), std::nullopt, std::nullopt);
    EXPECT_EQ(defaults.max_pages, 1000U);
    EXPECT_EQ(defaults.dpi, 150.0F);
    EXPECT_EQ(defaults.ocr_language, "eng");
    EXPECT_EQ(defaults.tessdata_path, "/data");
    EXPECT_EQ(defaults.password, std::nullopt);
    EXPECT_EQ(defaults.num_workers, default_pdf_parse_workers());
    // The default worker count must never be 0, whatever machine the test runs on.
    EXPECT_GE(defaults.num_workers, 1U);
    EXPECT_EQ(defaults.ocr_server_url, std::nullopt);
    EXPECT_TRUE(defaults.quiet);
    EXPECT_FALSE(defaults.preserve_small_text);

    // Zero, negative, NaN and infinite resolutions all fall back to 150 instead of being clamped
    // to a bound.
    for (const float dpi : {0.0F, -10.0F, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(
            build_pdf_parse_config(true, {}, 0, dpi, false, {}, std::string("/x"), {}, true, 0).dpi,
            150.0F)
            << dpi;
    }
    // 1e-40 is below the smallest normal float but still positive and finite, so it is kept. That
    // pins the rule to "finite and above zero", not to a sensible minimum.
    const auto set =
        build_pdf_parse_config(true, std::string(" 2 "), 0, 1e-40F, false, std::string("EN"),
                               std::string("/x"), std::string(" pw "), true, 3);
    EXPECT_EQ(set.dpi, 1e-40F);
    // A maximum of 0 pages is raised to 1, whereas 0 workers further down means "use the default".
    EXPECT_EQ(set.max_pages, 1U);
    EXPECT_EQ(set.num_workers, 3U);
    // With OCR switched off the language data path is dropped even though one was given.
    EXPECT_EQ(set.tessdata_path, std::nullopt);
    EXPECT_EQ(set.target_pages, "2");
    EXPECT_EQ(set.password, "pw");
    EXPECT_TRUE(set.json_output);
    EXPECT_TRUE(set.preserve_small_text);
    EXPECT_EQ(build_pdf_parse_config(true, {}, {}, {}, true, {}, {}, {}, {}, 0).num_workers,
              default_pdf_parse_workers());

    // The inline limit defaults to 80000 and is held between 1 and 300000.
    EXPECT_EQ(clamp_pdf_parse_inline_chars(std::nullopt), 80000U);
    EXPECT_EQ(clamp_pdf_parse_inline_chars(0), 1U);
    EXPECT_EQ(clamp_pdf_parse_inline_chars(300001), 300000U);
}

TEST(PdfParseOptions, InlineOutputIsCutAtCharactersWithItsNotice) {
    // The limit counts characters, not bytes: this text is five characters in six bytes and passes
    // uncut.
    EXPECT_EQ(truncate_pdf_parse_output("h\u00e9llo", 5),
              std::make_pair(std::string("h\u00e9llo"), false));
    EXPECT_EQ(truncate_pdf_parse_output("h\u00e9llo!", 5),
              std::make_pair(std::string("h\u00e9llo\n\n[Output truncated to 5 characters. Provide "
                                         "output_path to save the full result.]"),
                             true));
    // One character is two bytes here, so cutting by bytes would split it and leave invalid UTF-8.
    EXPECT_EQ(truncate_pdf_parse_output("\u00e9\u00e9", 1).first.substr(0, 2), "\u00e9");
    EXPECT_EQ(pdf_parse_metadata(Json{{"a", 1}}).dump(), R"({"pdf_parse":{"a":1}})");
}

TEST(PdfParseOptions, LanguageDataIsTheFirstCandidateHoldingEngTraineddata) {
    testing::TempDir temp("tarn-tessdata");
    const fs::path empty = temp.path() / "empty";
    const fs::path second = temp.path() / "second";
    fs::create_directories(empty);
    fs::create_directories(second);
    std::ofstream(second / "eng.traineddata") << "data";
    // A name that merely starts like the data file must not count, so the folder "empty" is passed
    // over.
    fs::create_directories(empty / "eng.traineddata.d");
    // The flag says whether OCR is wanted. If it is, having no usable candidate is an error; if
    // not, the result is an absent path.
    EXPECT_EQ(resolve_pdf_parse_tessdata_path({empty, second}, true).value(), second.string());
    EXPECT_EQ(resolve_pdf_parse_tessdata_path({empty}, true).error(),
              "OCR language data is missing from the app bundle. Reinstall Vesk Tarn or run a "
              "build that bundles OCR resources.");
    EXPECT_EQ(resolve_pdf_parse_tessdata_path({}, false).value(), std::nullopt);

    // An application folder contributes two candidates, searched ahead of the data area; without
    // one, the data area is all that remains.
    const auto candidates = pdf_parse_tessdata_candidates(fs::path("/opt/app"));
    ASSERT_EQ(candidates.size(), 3U);
    EXPECT_EQ(candidates[0], "/opt/app/tessdata");
    EXPECT_EQ(candidates[1], "/opt/app/resources/tessdata");
    EXPECT_EQ(candidates[2],
              platform::install::area_dir(platform::install::Area::Data) / "tessdata");
    EXPECT_EQ(pdf_parse_tessdata_candidates(std::nullopt).size(), 1U);
    // The build bundles the English data.
    EXPECT_TRUE(resolve_pdf_parse_tessdata_path(pdf_parse_tessdata_candidates(std::nullopt), true));
}

TEST(PdfParseOptions, ActionsAndFormatsReadAsStringsOrUnitObjects) {
    EXPECT_EQ(json::read<PdfParseAction>(Json("screenshot")).value(), PdfParseAction::Screenshot);
    EXPECT_EQ(json::read<PdfParseAction>(Json::parse(R"({"parse":null})")).value(),
              PdfParseAction::Parse);
    EXPECT_EQ(json::read<PdfParseOutputFormat>(Json("json")).value(), PdfParseOutputFormat::Json);
    // Rejected are an unknown name, a payload other than null, an object with no key, one with two
    // keys, and a bare number.
    for (const char* bad :
         {R"("render")", R"({"parse":1})", R"({})", R"({"parse":null,"screenshot":null})", "3"}) {
        EXPECT_FALSE(json::read<PdfParseAction>(Json::parse(bad))) << bad;
    }
}

} // namespace
} // namespace tarn::pdf
