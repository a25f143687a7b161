/*
 * Runs the workspace scan against real files in a temporary folder and checks what it counts,
 * lists, ranks and reads. A test builds its tree with `write`, takes a request from `input`,
 * adjusts optional fields and compares the response or its error text. `scan_workspace` searches
 * from a task sentence, while `context_scout_collect_files` takes a list of named files. Expected
 * counts are exact, so one more file in a test's tree changes its numbers.
 */
#include "workspace/scan/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "workspace/scan/collect.hpp"

namespace tarn::workspace::scan {
namespace {

namespace fs = std::filesystem;

class ZovarTest : public ::testing::Test {
protected:
    tarn::testing::TempDir temp{"tarn-zovar"};
    // Canonical, because expected paths are compared as text and the temporary folder may itself
    // lie behind a link. The project folder appears only with the first `write`.
    fs::path ws = fs::canonical(temp.path()) / "project";

    void write(const std::string& relative, const std::string& content) {
        fs::create_directories((ws / relative).parent_path());
        std::ofstream(ws / relative, std::ios::binary) << content;
    }

    ContextScoutScanInput input(const std::string& task) { return {ws.string(), task, {}, {}, {}}; }
};

TEST_F(ZovarTest, TheFileThatMattersRanksFirst) {
    write("src/checkout/cart_total.ts",
          "export function cartTotal(items: Item[]): number {\n  return items.length;\n}\n");
    write("src/checkout/cart_view.tsx", "export function CartView() { return null; }\n");
    write("src/util/strings.ts", "export function pad(s: string) { return s; }\n");
    write("docs/notes.md", "The total is shown somewhere.\n");
    write("node_modules/lib/cart_total.ts", "export function cartTotal() {}\n");
    write(".git/cart_total.ts", "cart total\n");
    write(".github/workflows/ci.ts", "const x = 1;\n");
    // A second route to the three files under src: following it would raise `files_checked` from 5
    // to 8 and add linked/ to the project map.
    fs::create_directory_symlink(ws / "src", ws / "linked");

    auto response = scan_workspace(input("Cart total is wrong when items are removed"));
    ASSERT_TRUE(response.has_value()) << response.error();
    ASSERT_FALSE(response->hits.empty());
    EXPECT_EQ(response->hits[0].relative_path, "src/checkout/cart_total.ts");
    EXPECT_EQ(response->hits[0].path, (ws / "src/checkout/cart_total.ts").string());
    EXPECT_EQ(response->hits[0].language, "typescript");
    // An entry reads kind, signature, line range: the first `function` is the kind, the second
    // belongs to the source text. `export` is dropped, and the three lines of the function give
    // L1-3.
    EXPECT_EQ(response->hits[0].code_map_text,
              "function: function cartTotal(items: Item[]): number [L1-3]");
    EXPECT_EQ(response->workspace_path, ws.string());
    // Three files under src, one in docs and ci.ts make 5. The copies in node_modules and .git are
    // not counted, though .github is walked like a normal folder.
    EXPECT_EQ(response->files_checked, 5u);
    EXPECT_EQ(response->project_map,
              (std::vector<std::string>{".github/", ".github/workflows/", ".github/workflows/ci.ts",
                                        "docs/", "docs/notes.md", "src/", "src/checkout/",
                                        "src/checkout/cart_total.ts", "src/checkout/cart_view.tsx",
                                        "src/util/", "src/util/strings.ts"}));
    EXPECT_EQ(response->files_selected, response->hits.size());
    EXPECT_GT(response->symbols_found, 0u);
}

TEST_F(ZovarTest, SeedOnlyAndLanguagesAndLimits) {
    write("a.py", "def cart(): pass\n");
    write("b.ts", "function cart() {}\n");
    write("c.md", "cart\n");
    // 300,004 bytes: the file counts as checked but is too large to become a hit.
    write("big.md", "cart" + std::string(300000, ' '));
    // A lone 0xFF byte is not valid UTF-8, so this file too is counted without becoming a hit,
    // although it contains the search word.
    write("bad.md", "cart \xff");
    auto seed = input("cart");
    seed.seed_only = true;
    // Filters only files that have a language. Markdown has none, so c.md is still a hit beside
    // a.py, while b.ts drops out.
    seed.enabled_languages = std::vector<std::string>{"python"};
    auto response = scan_workspace(seed);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->files_checked, 4u); // b.ts is neither counted nor listed
    EXPECT_EQ(response->hits.size(), 2u);
    for (const auto& hit : response->hits) {
        EXPECT_TRUE(hit.excerpt.empty());
        EXPECT_TRUE(hit.code_map.empty());
        EXPECT_NE(hit.relative_path, "big.md");
        EXPECT_NE(hit.relative_path, "bad.md");
    }
    EXPECT_EQ(response->symbols_found, 0u);
    EXPECT_EQ(response->enabled_languages, (std::vector<std::string>{"python"}));
    EXPECT_EQ(scan_workspace(input("an")).error(), "Tell Zovar what to look for first.");
    EXPECT_EQ(scan_workspace({"  ", "", {}, {}, {}}).error(),
              "Choose a workspace before using Zovar.");
}

// Names of every length around the short-string limit are listed and scanned.
TEST_F(ZovarTest, FilesOfEveryNameLengthAreFound) {
    std::vector<std::string> names;
    for (std::size_t length = 10; length <= 24; ++length) {
        // `length` covers the whole name, so length 10 gives seven letters plus .py. The loop
        // makes 15 names, and invoice_total.py brings them to 16.
        names.push_back(std::string(length - 3, 'i') + ".py");
        write(names.back(), "def invoice_total():\n    return 0\n");
    }
    names.push_back("invoice_total.py");
    write(names.back(), "def invoice_total():\n    return 0\n");
    auto request = input("invoice total");
    // As many as there are files, and also the most a scan returns; the default of 8 would hide
    // half of them.
    request.max_results = 16;
    auto response = scan_workspace(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->files_checked, names.size());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(response->project_map, names);
    ASSERT_EQ(response->hits.size(), names.size());
    for (const auto& hit : response->hits) {
        EXPECT_EQ(hit.language, "python") << hit.relative_path;
        EXPECT_EQ(hit.code_map_text, "function: def invoice_total() [L1-2]") << hit.relative_path;
    }
}

TEST_F(ZovarTest, AFileOfDeeplyNestedArraysIsScannedLikeAnyOther) {
    // Below the 65,536 brackets that cost the files of the next test their code map, so this one
    // must still be parsed. Both halves together take about 120 KB, which stays within the size
    // limit.
    constexpr std::size_t kDepth = 60000;
    write("src/cart_data.js", "export function cartData() {}\nconst rows = 1;\nrows = " +
                                  std::string(kDepth, '[') + std::string(kDepth, ']') + ";\n");
    write("src/cart.ts", "export function cartTotal() {}\n");
    auto response = scan_workspace(input("cart data"));
    ASSERT_TRUE(response.has_value()) << response.error();
    ASSERT_EQ(response->hits.size(), 2u);
    EXPECT_EQ(response->hits[0].relative_path, "src/cart_data.js");
    EXPECT_EQ(response->hits[0].code_map_text,
              "function: function cartData() [L1-1]\nvariable: rows = 1 [L2-2]");
}

// 65,536 unclosed brackets would corrupt the parser's heap: such files are listed and scored
// without a code map, and the scan goes on with the others.
TEST_F(ZovarTest, FilesTooDeepToParseAreListedWithoutACodeMap) {
    const std::vector<std::string> deep = {"cart_deep.py", "cart_deep.js", "cart_deep.ts",
                                           "cart_deep.rs", "cart_deep.go"};
    for (const auto& name : deep) {
        write(name, "// cart\n" + std::string(65536, '['));
    }
    write("src/cart.ts", "export function cartTotal() {}\n");
    auto scan = input("cart");
    scan.max_results = 16;
    auto response = scan_workspace(scan);
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->files_checked, 6u);
    ASSERT_EQ(response->hits.size(), 6u);
    for (const auto& hit : response->hits) {
        if (hit.relative_path == "src/cart.ts") {
            EXPECT_EQ(hit.code_map_text, "function: function cartTotal() [L1-1]");
            continue;
        }
        EXPECT_TRUE(hit.code_map.empty()) << hit.relative_path;
        EXPECT_EQ(hit.code_map_text, "") << hit.relative_path;
        EXPECT_TRUE(hit.reason.ends_with("; code map left out: the file nests too deeply to parse"))
            << hit.relative_path << ": " << hit.reason;
    }
    EXPECT_EQ(response->symbols_found, 1u);

    // Collecting by name meets the same depth limit and appends the same note, here to a fixed
    // reason. The deep file keeps its place in the result, ahead of src/cart.ts as requested.
    auto collected =
        context_scout_collect_files({ws.string(), {"cart_deep.rs", "src/cart.ts"}, {}});
    ASSERT_TRUE(collected.has_value());
    ASSERT_EQ(collected->size(), 2u);
    EXPECT_EQ((*collected)[0].reason,
              "selected by the model scout; code map left out: the file nests too deeply to parse");
    EXPECT_TRUE((*collected)[0].code_map.empty());
    EXPECT_EQ((*collected)[1].reason, "selected by the model scout");
    EXPECT_FALSE((*collected)[1].code_map.empty());
}

TEST_F(ZovarTest, AnswersEightHitsUnlessToldOtherwise) {
    // Twenty matching files exceed the cap of 16, so the hit counts below come from the limit and
    // not from a shortage of files.
    for (int i = 0; i < 20; ++i) {
        write("cart/cart_" + std::to_string(10 + i) + ".md", "cart\n");
    }
    const struct {
        std::optional<std::uint64_t> max_results;
        std::size_t hits;
    } cases[] = {{std::nullopt, 8}, {0, 1}, {1, 1}, {12, 12}, {16, 16}, {17, 16}, {1000, 16}};
    // A requested count is brought into the range 1 to 16: 0 becomes 1, 17 and 1000 become 16, and
    // no value means 8.
    for (const auto& c : cases) {
        auto request = input("cart");
        request.max_results = c.max_results;
        auto response = scan_workspace(request);
        ASSERT_TRUE(response.has_value()) << response.error();
        EXPECT_EQ(response->files_checked, 20u);
        EXPECT_EQ(response->hits.size(), c.hits) << c.max_results.value_or(-1);
        EXPECT_EQ(response->files_selected, c.hits);
    }
}

TEST_F(ZovarTest, TheWalkStopsAtItsLimitsAndDepth) {
    for (int i = 0; i < 1600; ++i) {
        write("many/f" + std::to_string(10000 + i) + ".md", "x");
    }
    write("1/2/3/4/5/6/7/deep.md", "cart");
    write("1/2/3/4/5/6/7/8/deeper.md", "cart");
    auto response = scan_workspace(input("cart"));
    ASSERT_TRUE(response.has_value());
    // 1,602 files exist, yet the count ends at 1,501; the project map is cut separately, at 80
    // entries.
    EXPECT_EQ(response->files_checked, 1501u);
    EXPECT_EQ(response->project_map.size(), 80u);
    // Both deep files contain the word, but the one below seven folders is reached and the one
    // below eight is not.
    ASSERT_EQ(response->hits.size(), 1u);
    EXPECT_EQ(response->hits[0].relative_path, "1/2/3/4/5/6/7/deep.md");
}

TEST_F(ZovarTest, CollectsNamedFilesOnceAndInside) {
    write("src/a.ts", "export const a = 1;\n");
    write("notes.md", "hello\n");
    // Either side of the size limit: 262,144 bytes are accepted, one byte more is not.
    write("exact.md", std::string(262144, 'x'));
    write("over.md", std::string(262145, 'x'));
    std::ofstream(ws.parent_path() / "outside.ts") << "x";
    // Inside the workspace by name, outside by target. The target decides, so it is left out like
    // ../outside.ts.
    fs::create_symlink(ws.parent_path() / "outside.ts", ws / "out.ts");
    fs::create_symlink(ws / "src/a.ts", ws / "alias.ts");
    const ContextScoutCollectFilesInput request{
        ws.string(),
        {"src/a.ts", "./src/a.ts", (ws / "src/a.ts").string(), "../outside.ts", "out.ts", " ",
         "notes.md", "exact.md", "over.md", "missing.ts"},
        {}};
    auto hits = context_scout_collect_files(request);
    ASSERT_TRUE(hits.has_value());
    // The three spellings of src/a.ts collapse into one hit. Outside, blank, oversized and missing
    // entries are skipped without failing the request, and the remaining hits keep the request's
    // order.
    ASSERT_EQ(hits->size(), 3u);
    EXPECT_EQ((*hits)[0].relative_path, "src/a.ts");
    EXPECT_EQ((*hits)[0].reason, "selected by the model scout");
    EXPECT_EQ((*hits)[0].code_map_text, "variable: a = 1 [L1-1]");
    EXPECT_EQ((*hits)[1].relative_path, "notes.md");
    EXPECT_EQ((*hits)[1].language, std::nullopt);
    EXPECT_EQ((*hits)[1].excerpt, "hello\n");
    EXPECT_EQ((*hits)[2].relative_path, "exact.md");

    auto only_go = context_scout_collect_files(
        {ws.string(), {"src/a.ts", "notes.md", "alias.ts"}, std::vector<std::string>{"go"}});
    ASSERT_EQ(only_go->size(), 1u);
    EXPECT_EQ((*only_go)[0].relative_path, "notes.md");
    EXPECT_EQ(context_scout_collect_files({" ", {}, {}}).error(),
              "Choose a workspace before using Zovar.");

    // The list is cut by position: 24 entries use up the places, so notes.md as the 25th is not
    // read.
    std::vector<std::string> many(24, "");
    many.push_back("notes.md");
    EXPECT_TRUE(context_scout_collect_files({ws.string(), many, {}})->empty());
}

} // namespace
} // namespace tarn::workspace::scan
