/*
 * Pins how typed repository references, skill selectors and directory search items are read. The
 * first test runs a table through the parser and flattens each outcome to one string, so results
 * and error messages are compared alike. The other two check selectors and archive addresses, then
 * the reading of JSON items, including members that are missing, null or of the wrong type.
 */
#include <gtest/gtest.h>

#include "skills/catalog/search_results.hpp"
#include "skills/catalog/source_ref.hpp"
#include "support/scoped_env.hpp"

namespace tarn::skills::catalog {
namespace {

struct RefCase {
    std::string input;
    // A ref given separately from the input; a blank one counts as none.
    std::optional<std::string> source_ref;
    std::string expected; // "owner|repo|ref" or the error
};

// Everything after /tree/ is taken as the ref, so feature/x/skills/y stays whole. A separate ref
// wins over the one in the URL: main with " stable " gives "stable". Empty segments are skipped,
// and a selector after @ is dropped. Input that is empty once slashes and .git are gone asks for a
// repository, while "owner/.git" still has an owner and gets the message about the form.
TEST(GithubSourceRefs, TypedRepositoriesParseOrAreRefusedWithTheirMessage) {
    const RefCase cases[] = {
        {"  owner/repo.git/  ", std::nullopt, "owner|repo|"},
        {"https://github.com/owner/repo.git/", std::nullopt, "owner|repo|"},
        {"owner/repo@my-skill", std::nullopt, "owner|repo|"},
        {"github.com/owner/repo", std::nullopt, "owner|repo|"},
        {"http://github.com/owner/repo", std::nullopt, "owner|repo|"},
        {"https://github.com/o/r/tree/feature/x/skills/y", std::nullopt, "o|r|feature/x/skills/y"},
        {"https://github.com/o/r/tree/main", " stable ", "o|r|stable"},
        {"owner//repo", std::nullopt, "owner|repo|"},
        {"owner@x", std::nullopt, "Use owner/repo or https://github.com/owner/repo."},
        {"a/b/c", std::nullopt, "Use owner/repo or https://github.com/owner/repo."},
        {"owner/.git", std::nullopt, "Use owner/repo or https://github.com/owner/repo."},
        {"https://github.com/o/r/blob/main/x", std::nullopt,
         "Use the repository URL, not a file or issues URL."},
        {"https://github.com/o/r/tree", std::nullopt,
         "Use the repository URL, not a file or issues URL."},
        {"https://github.com/o", std::nullopt,
         "Use a GitHub URL like https://github.com/owner/repo."},
        {"https://gist.github.com/o/r", std::nullopt,
         "Only github.com repositories are supported."},
        {"./repo", std::nullopt, "GitHub owner contains unsupported characters."},
        {"o/r", "../x", "GitHub ref contains unsupported characters."},
        {"o/r", "/main", "GitHub ref contains unsupported characters."},
        {"o/r", "a\tb", "GitHub ref contains unsupported characters."},
        {"o/r", "   ", "o|r|"},
        {"   ", std::nullopt, "Enter a GitHub repository URL or owner/repo."},
        {"///", std::nullopt, "Enter a GitHub repository URL or owner/repo."},
        {".git", std::nullopt, "Enter a GitHub repository URL or owner/repo."},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_github_source_input(c.input, c.source_ref);
        // A missing ref leaves the third field empty, so "owner|repo|" stands for no ref.
        const std::string got =
            parsed ? parsed->owner + "|" + parsed->repo + "|" + parsed->git_ref.value_or("")
                   : parsed.error();
        EXPECT_EQ(got, c.expected) << c.input;
    }
}

TEST(GithubSourceRefs, SelectorsAndArchiveAddresses) {
    // Must outlive the calls below that build archive addresses, as they read this base address.
    tarn::testing::ScopedEnv env{{"VESKTARN_GITHUB_CODELOAD_URL", "http://127.0.0.1:9"}};
    // The path argument wins over the "@s" of the typed source, and it is trimmed before it joins
    // the repository name after "::".
    auto ref = GithubSourceRef{"o", "r", std::nullopt}.with_skill(" a/b ", std::nullopt, "o/r@s");
    EXPECT_EQ(ref.repo, "r::a/b");
    EXPECT_EQ(ref.clean_repo(), "r");
    const GithubSourceRef plain{"o", "r", std::nullopt};
    // Working on a copy keeps plain without a selector for the next lines. An @ with nothing after
    // it still adds the separator.
    EXPECT_EQ(GithubSourceRef(plain).with_skill({}, {}, "o/r@").repo, "r::");
    EXPECT_EQ(GithubSourceRef(plain).with_skill({}, " n ", {}).repo, "r::n");
    EXPECT_EQ(GithubSourceRef(plain).with_skill({}, {}, {}).repo, "r");
    // The selector in ref does not reach the address, and HEAD is used when there is no ref. The
    // slash in a ref such as release/1.0 is kept.
    EXPECT_EQ(build_github_archive_url(ref).value(), "http://127.0.0.1:9/o/r/zip/HEAD");
    EXPECT_EQ(build_github_archive_url(GithubSourceRef{"o", "r", "release/1.0"}).value(),
              "http://127.0.0.1:9/o/r/zip/release/1.0");
    // Empty segments are skipped and a third one is ignored, but blanks inside a segment stay.
    EXPECT_EQ(split_owner_repo(" /a/ b /c"), (std::pair<std::string, std::string>{"a", " b "}));
    EXPECT_EQ(split_owner_repo("a"), std::nullopt);
}

TEST(DirectoryResults, ItemsAreReadByTheFirstMemberPresent) {
    // "skills" is present but not a list, so the result is empty; the usable "data" is not tried.
    const Json body = Json::parse(R"({"skills": {}, "data": [{"source": "a/b"}]})");
    EXPECT_TRUE(extract_skills_sh_items(body).empty());
    EXPECT_EQ(extract_skills_sh_items(Json::parse(R"([{"source": "a/b"}])")).size(), 1u);
    // Extraction does not look at the items themselves; even bare numbers are counted.
    EXPECT_EQ(extract_skills_sh_items(Json::parse(R"({"results": [1, 2]})")).size(), 2u);

    const auto entry = [](const char* text) {
        return parse_skills_sh_result_with_provider(Json::parse(text), "skills_sh_public");
    };
    EXPECT_EQ(entry(R"({"source": "acme/tools/extra", "skillId": "pdf"})")->source_repo, "tools");
    EXPECT_EQ(entry(R"({"source": "acme/tools", "skillId": null})")->catalog_skill_id, "tools");
    // The numeric id is passed over for the slug, and the result's id joins the source and the
    // skill with a colon.
    EXPECT_EQ(entry(R"({"source": "acme/tools", "id": 7, "slug": "x"})")->id, "acme/tools:x");
    EXPECT_FALSE(entry(R"({"source": "acme"})").has_value());
    // A source of the wrong type rejects the item, even though "repo" holds a usable value.
    EXPECT_FALSE(entry(R"({"source": {"name": "x"}, "repo": "acme/tools"})").has_value());
    EXPECT_EQ(entry(R"({"source": "a/b", "installs": -3})")->install_count, -3);
    EXPECT_EQ(entry(R"({"source": "a/b", "installs": "12"})")->install_count, std::nullopt);
    // This is 2^63, one more than a signed 64-bit integer can hold; it gives no count instead of a
    // wrapped one.
    EXPECT_EQ(entry(R"({"source": "a/b", "installs": 9223372036854775808})")->install_count,
              std::nullopt);
    // A null "installs" still counts as present, so "installCount" is not consulted.
    EXPECT_EQ(entry(R"({"source": "a/b", "installs": null, "installCount": 7})")->install_count,
              std::nullopt);
}

} // namespace
} // namespace tarn::skills::catalog
