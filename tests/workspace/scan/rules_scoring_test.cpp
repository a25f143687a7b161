/*
 * Pins down the rules that decide which folders, files and languages a scan considers, and the
 * arithmetic that ranks files against a query. Query text becomes a set of terms, score_file
 * weighs a path, its content and its code map against them, rank_candidates orders the results,
 * and candidate_to_hit turns one into what is shown. Expected scores are written as sums of their
 * parts, so a changed weight points to its term. Apart from the workspace test, which needs a real
 * folder and link, the cases use literals and touch no disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.hpp"
#include "workspace/scan/scoring.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace tarn::workspace::scan {
namespace {

namespace fs = std::filesystem;
using Terms = std::set<std::string>;

TEST(WorkspaceRules, CanonicalWorkspaceRefusals) {
    tarn::testing::TempDir temp("tarn-zovar");
    // The temporary path may itself run through a link, so it is resolved first; the results below
    // are compared with a fully resolved path.
    const fs::path real = fs::canonical(temp.path());
    std::ofstream(real / "file.txt") << "x";
    // The link sits beside the temporary folder, not inside it, so the test removes it by hand
    // further down. Removing a link leaves its target in place.
    fs::create_directory_symlink(real, real.parent_path() / (real.filename().string() + "-link"));
    EXPECT_EQ(*canonical_workspace("  " + real.string() + "\n"), real);
    EXPECT_EQ(*canonical_workspace(real.string() + "-link"), real);
    fs::remove(real.parent_path() / (real.filename().string() + "-link"));
    EXPECT_EQ(canonical_workspace("   ").error(), "Choose a workspace before using Zovar.");
    EXPECT_EQ(canonical_workspace("/").error(),
              "Zovar needs a project folder, not the whole drive.");
    EXPECT_EQ(canonical_workspace((real / "file.txt").string()).error(),
              "Choose a folder for Zovar.");
    EXPECT_EQ(canonical_workspace((real / "missing").string()).error(),
              "Workspace not available: No such file or directory");
}

TEST(WorkspaceRules, FoldersFilesAndLanguages) {
    // Names match in any letter case, and only when the flag is true; with false the same names
    // pass.
    for (const char* name : {"Node_Modules", "TARGET", ".Git", "__pycache__"}) {
        EXPECT_FALSE(should_enter(name, true)) << name;
        EXPECT_TRUE(should_enter(name, false)) << name;
    }
    // Near misses of skipped names: a longer name or another dot folder must still be entered.
    for (const char* name : {".github", "src", "builds", "vendors"}) {
        EXPECT_TRUE(should_enter(name, true)) << name;
    }
    EXPECT_TRUE(is_text_candidate("App.TSX"));
    EXPECT_EQ(language_for_path("App.TSX"), "typescript");
    EXPECT_TRUE(is_text_candidate("README.md"));
    EXPECT_EQ(language_for_path("data.json"), std::nullopt);
    for (const char* name : {"image.png", "Makefile", ".env", "x.cjs"}) {
        EXPECT_FALSE(is_text_candidate(name)) << name;
    }
    // Entries are trimmed, lowercased and merged, so " Go " and "go" become one, and unknown ones
    // are dropped. If nothing remains, the result is the full set, not an empty one.
    EXPECT_EQ(normalize_enabled_languages(std::vector<std::string>{"RuSt", " Go ", "go", "cobol"}),
              (Terms{"go", "rust"}));
    const Terms all{"go", "javascript", "python", "rust", "typescript"};
    EXPECT_EQ(normalize_enabled_languages(std::vector<std::string>{}), all);
    EXPECT_EQ(normalize_enabled_languages(std::vector<std::string>{"cobol"}), all);
    EXPECT_EQ(normalize_enabled_languages(std::nullopt), all);
    EXPECT_EQ(relative_path("/w", "/w/src/a.ts"), "src/a.ts");
    // A path outside the root comes back unchanged, and the root itself gives empty text.
    EXPECT_EQ(relative_path("/w", "/other/a.ts"), "/other/a.ts");
    EXPECT_EQ(relative_path("/w", "/w"), "");
    EXPECT_EQ(count_lines(""), 0u);
    EXPECT_EQ(count_lines("a"), 1u);
    // A final newline ends its line and does not start another, so "a\n\n" is two lines.
    EXPECT_EQ(count_lines("a\n"), 1u);
    EXPECT_EQ(count_lines("a\nb"), 2u);
    EXPECT_EQ(count_lines("a\n\n"), 2u);
}

TEST(SearchTerms, SplitShortenAndExpand) {
    // Words of two letters are dropped; with none left the query is refused. Three letters are
    // enough, as css shows below.
    EXPECT_EQ(search_terms("an ox").error(), "Tell Zovar what to look for first.");
    EXPECT_EQ(*search_terms("Rendering bugs"),
              (Terms{"bugs", "display", "render", "show", "view", "visible"}));
    // An ending goes only where at least four letters remain: testing gives test, styles gives
    // styl and class gives clas, but string would shrink to str and stays whole, as bugs does
    // above.
    EXPECT_EQ(*search_terms("testing string styles class"),
              (Terms{"clas", "string", "styl", "test"}));
    // Related words are added as they stand, without shortening: class and style here, against
    // clas and styl above.
    EXPECT_EQ(*search_terms("css"), (Terms{"class", "css", "layout", "style"}));
    // An underscore splits words, a capital inside a word does not.
    EXPECT_EQ(*search_terms("user_name fooBar"), (Terms{"foobar", "name", "user"}));
    // A letter outside ASCII ends the word, and the single e after it is too short to keep.
    EXPECT_EQ(*search_terms("straße"), (Terms{"stra"}));
}

TEST(Scoring, WeightsBonusesAndReasons) {
    const auto terms = *search_terms("button");
    const auto plain = score_file(terms, "src/Button.tsx", "tsx", "a button here", {}, "");
    ASSERT_TRUE(plain.has_value());
    EXPECT_DOUBLE_EQ(plain->score, 7.0 + 1.4 + 4.0);
    EXPECT_EQ(plain->reasons,
              (std::vector<std::string>{"matches button", "matches the visible surface"}));
    const auto test = score_file(terms, "src/ui/Button.test.tsx", "tsx", "a button here", {}, "");
    EXPECT_DOUBLE_EQ(test->score, 12.4 + 2.5 - 1.5);
    EXPECT_EQ(test->reasons.back(), "may show expected behavior");

    ContextScoutCodeElement import{"import", "import x", {}, 1, 1, 0, 8, {}};
    // The query was button, yet btn and click match as related terms. click occurs only in the
    // code map, and the two btn in the content give 2 * 1.4.
    const auto mapped =
        score_file(terms, "a.go", "go", "btn btn", {import}, "function: click [L1-2]");
    EXPECT_DOUBLE_EQ(mapped->score, 3.0 + 2 * 1.4 + 2.0 + 1.5);
    EXPECT_EQ(mapped->reasons,
              (std::vector<std::string>{"matches btn, click", "code map mentions click"}));
    // No matching term means no score at all, not a score of zero.
    EXPECT_FALSE(score_file(terms, "a.go", "go", "nothing", {}, "").has_value());
    // Capped at twelve in the content.
    EXPECT_DOUBLE_EQ(
        score_file(terms, "x.md", "md",
                   std::string(40, ' ') + "btnbtnbtnbtnbtnbtnbtnbtnbtnbtnbtnbtnbtnbtnbtn", {}, "")
            ->score,
        12 * 1.4);
}

TEST(Scoring, RankingAndExcerpts) {
    std::vector<Candidate> candidates;
    for (const char* rel :
         {"src/c.ts", "lib/mod.rs", "src/a.tsx", "src/b.ts", "lib.rs", "src/a.ts"}) {
        Candidate candidate;
        candidate.rel_path = rel;
        candidate.score = 1.0;
        candidates.push_back(candidate);
    }
    // A lead of 0.04 must decide. Rounded to one decimal, as hits are, it would vanish into a tie.
    candidates[0].score = 1.04;
    // A limit of 0 still keeps one candidate.
    rank_candidates(candidates, 0);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].rel_path, "src/c.ts");
    std::vector<Candidate> tied;
    // The input is the exact reverse of the expected order, so equal scores must be settled by
    // path. The comparison is by character: '.' sorts before '/', which puts lib.rs ahead of
    // lib/mod.rs.
    for (const char* rel :
         {"src/c.ts", "src/b.ts", "src/a.tsx", "src/a.ts", "lib/mod.rs", "lib.rs"}) {
        tied.push_back({{}, rel, {}, {}, {}, {}, {}, 2.0, 0});
    }
    rank_candidates(tied, std::nullopt);
    std::vector<std::string> order;
    for (const auto& c : tied) {
        order.push_back(c.rel_path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"lib.rs", "lib/mod.rs", "src/a.ts", "src/a.tsx",
                                               "src/b.ts", "src/c.ts"}));

    EXPECT_EQ(excerpt_content(std::string(6000, 'x')).size(), 6000u);
    // One character more than the 6000 that pass whole, and the only line no longer fits; the
    // excerpt is then empty, not a partial line.
    EXPECT_EQ(excerpt_content(std::string(6000, 'x') + "\n"), "");
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        lines += std::string(29, 'l') + "\n";
    }
    // The 300 lines of 30 characters make 9000. The cut comes at 180 lines, 5400 characters,
    // before the size limit is reached, and the last newline is dropped, leaving 5399.
    EXPECT_EQ(excerpt_content(lines), lines.substr(0, 180 * 30 - 1));
    Candidate rounded;
    rounded.score = 12.45;
    rounded.reasons = {"matches a", "b"};
    const auto hit = candidate_to_hit(rounded, false);
    // The shown score is rounded to one decimal, 12.45 to 12.5.
    EXPECT_DOUBLE_EQ(hit.score, 12.5);
    EXPECT_EQ(hit.reason, "matches a; b");
}

} // namespace
} // namespace tarn::workspace::scan
