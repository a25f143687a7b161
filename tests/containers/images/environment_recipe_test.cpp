/*
 * Checks how a recipe of system packages, Python packages and a rebuild id becomes an image tag.
 * Names are first brought into one form and checked, then the recipe is written as JSON together
 * with the base image and hashed, and the start of the hash names the image and the build
 * container. Recipes that mean the same must therefore end in the same hash, and a change in this
 * form or in the JSON gives existing recipes new tags. The last test covers the stored form, which
 * is read leniently and written in one fixed way.
 */
#include "containers/images/environment_recipe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/sha256.hpp"
#include "platform/json/strict_parse.hpp"

#include "support/engine_test_run.hpp"

namespace tarn::containers::images {
namespace {

using Names = std::vector<std::string>;

TEST(EnvironmentRecipe, NormalisesPackageLists) {
    struct Case {
        Names names;
        PackageKind kind;
        Result<Names> expected;
    };
    // Three lists around the limit of 48: exactly 48 names, 49 different ones, and 49 entries of
    // which two become the same name.
    Names distinct;
    for (int i = 0; i < 48; ++i) {
        distinct.push_back("pkg" + std::to_string(i));
    }
    Names too_many = distinct;
    too_many.push_back("pkg48");
    Names collapsing = distinct;
    // Becomes pkg0 in lower case and merges with the one already there. That leaves 48 names, so
    // the limit is applied after duplicates are dropped.
    collapsing.push_back("PKG0");
    // Sorted as text and not by number: pkg10 comes before pkg2.
    Names sorted_distinct = distinct;
    std::sort(sorted_distinct.begin(), sorted_distinct.end());
    // " Git ", "curl", "git" and "" give curl and git: names are trimmed and put in lower case,
    // empty ones and duplicates are dropped, and the rest is sorted. A plus sign is allowed in
    // system packages but not in Python ones. Messages quote the name after this treatment, so G++
    // is reported as g++, and of two bad names the first in the list is the one reported.
    const Case cases[] = {
        {{" Git ", "curl", "git", ""}, PackageKind::System, Names{"curl", "git"}},
        {{"requests", "beautifulsoup4", "typing_extensions", "zope.interface"},
         PackageKind::Python,
         Names{"beautifulsoup4", "requests", "typing_extensions", "zope.interface"}},
        {{"numpy==1.26"},
         PackageKind::Python,
         fail("Python package 'numpy==1.26' has unsupported characters.")},
        {{"_private"},
         PackageKind::Python,
         fail("Python package '_private' has unsupported characters.")},
        {{"g++"}, PackageKind::System, Names{"g++"}},
        {{"G++"}, PackageKind::Python, fail("Python package 'g++' has unsupported characters.")},
        {{"my tool"}, PackageKind::System, fail("Package 'my tool' has unsupported characters.")},
        {{"ok", "bad/one", "worse one"},
         PackageKind::System,
         fail("Package 'bad/one' has unsupported characters.")},
        {{}, PackageKind::System, Names{}},
        {distinct, PackageKind::System, sorted_distinct},
        {too_many, PackageKind::System, fail("Choose 48 packages or fewer.")},
        {collapsing, PackageKind::System, sorted_distinct},
    };
    for (const auto& [names, kind, expected] : cases) {
        EXPECT_EQ(normalize_package_list(names, kind), expected) << ::testing::PrintToString(names);
    }
}

TEST(EnvironmentRecipe, NormalisesTheRebuildId) {
    struct Case {
        std::optional<std::string> rebuild_id;
        Result<std::optional<std::string>> expected;
    };
    // Blank text counts as no id. Unlike package names, the id keeps its capitals. 80 characters
    // are accepted and 81 are not.
    const Case cases[] = {
        {" v2 ", std::optional<std::string>("v2")},
        {"   ", std::optional<std::string>()},
        {std::nullopt, std::optional<std::string>()},
        {"Build_1.a-B", std::optional<std::string>("Build_1.a-B")},
        {std::string(80, 'a'), std::optional<std::string>(std::string(80, 'a'))},
        {std::string(81, 'a'), fail("Rebuild id is too long.")},
        {"v 2", fail("Rebuild id has unsupported characters.")},
    };
    for (const auto& [rebuild_id, expected] : cases) {
        auto normalized = normalize_container_environment_spec({{}, {}, rebuild_id});
        if (expected) {
            ASSERT_TRUE(normalized) << normalized.error();
            EXPECT_EQ(normalized->rebuild_id, *expected);
        } else {
            EXPECT_EQ(normalized.error(), expected.error());
        }
    }
    // Both lists hold a bad name; the error is about the system one, so that list is checked
    // first.
    EXPECT_EQ(normalize_container_environment_spec({{"bad pkg"}, {"bad==1"}, std::nullopt}).error(),
              "Package 'bad pkg' has unsupported characters.");
}

TEST(EnvironmentRecipe, HashesTheNormalisedRecipeWithTheBaseImage) {
    const testing::AppEngineNames app_names;
    // The same two packages typed in two ways, differing in order, case, spaces and a duplicate.
    const ContainerEnvironmentSpec typed{{"git", "curl"}, {}, std::nullopt};
    const ContainerEnvironmentSpec retyped{{"CURL", " git", "git"}, {}, std::nullopt};
    // Tools images are built on the default sandbox image.
    const std::string base = R"("base_image":")" + default_sandbox_image() + R"(",)";
    // The hashed text has no spaces and its keys are in alphabetical order. Another order or an
    // added space would give another hash, and with it another tag for a recipe that did not
    // change.
    const std::string expected =
        platform::crypto::sha256_hex(R"({"apt_packages":["curl","git"],)" + base +
                                     R"("python_packages":[],"recipe_version":"1"})");
    EXPECT_EQ(managed_environment_recipe_hash(typed), expected);
    EXPECT_EQ(managed_environment_recipe_hash(retyped), expected);
    EXPECT_EQ(managed_environment_image_tag(retyped), "vesk-tarn/env:" + expected.substr(0, 16));

    // The rebuild id appears in the text only when it is set. A recipe without one hashes as if
    // the key did not exist, and setting one is enough to get a new image for the same packages.
    const ContainerEnvironmentSpec rebuilt{{"curl", "git"}, {}, "v2"};
    EXPECT_EQ(managed_environment_recipe_hash(rebuilt),
              platform::crypto::sha256_hex(R"({"apt_packages":["curl","git"],)" + base +
                                           R"("python_packages":[],"rebuild_id":"v2",)"
                                           R"("recipe_version":"1"})"));
    EXPECT_NE(managed_environment_image_tag(rebuilt), managed_environment_image_tag(typed));

    // An empty recipe is valid and has a tag as well, ending in 16 digits of the hash.
    const auto empty = managed_environment_image_tag({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), std::string("vesk-tarn/env:").size() + 16);
    EXPECT_EQ(managed_environment_recipe_hash({{"a b"}, {}, std::nullopt}).error(),
              "Package 'a b' has unsupported characters.");
    // The container name takes 12 digits of the hash where the tag takes 16.
    EXPECT_EQ(managed_environment_build_container_name(expected),
              "vesk-tarn-env-build-" + expected.substr(0, 12));
}

TEST(EnvironmentRecipe, StoredFormReadsEveryKeyAsOptionalAndWritesInOrder) {
    struct Case {
        const char* text;
        Result<ContainerEnvironmentSpec> expected;
    };
    // A recipe can be an object or an array in the order system packages, Python packages, rebuild
    // id. Missing keys and missing trailing elements take their defaults, a null rebuild id means
    // none, and unknown keys are ignored. A fourth element, a wrong type or a repeated key is an
    // error.
    const Case cases[] = {
        {R"({"apt_packages":["git"],"python_packages":["requests"],"rebuild_id":"v2"})",
         ContainerEnvironmentSpec{{"git"}, {"requests"}, "v2"}},
        {R"({})", ContainerEnvironmentSpec{}},
        {R"({"python_packages":["x"],"rebuild_id":null,"other":5})",
         ContainerEnvironmentSpec{{}, {"x"}, std::nullopt}},
        {R"([["git"]])", ContainerEnvironmentSpec{{"git"}, {}, std::nullopt}},
        {R"([[],["x"],"v1"])", ContainerEnvironmentSpec{{}, {"x"}, "v1"}},
        {R"([[],[],null,1])", fail("invalid length 4, expected at most 3 elements")},
        {R"({"apt_packages":"git"})", fail(R"(invalid type: string "git", expected a sequence)")},
        {R"({"rebuild_id":7})", fail("invalid type: integer `7`, expected a string")},
        {R"({"apt_packages":[],"apt_packages":["git"]})", fail("duplicate field `apt_packages`")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Text that does not parse and JSON that is not a recipe end in the same kind of result,
        // so one comparison serves both.
        auto parsed = json::parse_strict(text);
        auto read = parsed ? json::read<ContainerEnvironmentSpec>(*parsed)
                           : Result<ContainerEnvironmentSpec>(fail(parsed.error()));
        EXPECT_EQ(read, expected);
    }

    // Writing is stricter than reading: both lists are written even when empty, while an unset
    // rebuild id is left out and not written as null.
    EXPECT_EQ(to_json_text(json::write(ContainerEnvironmentSpec{{"curl", "git"}, {}, "v2"})),
              R"({"apt_packages":["curl","git"],"python_packages":[],"rebuild_id":"v2"})");
    EXPECT_EQ(to_json_text(json::write(ContainerEnvironmentSpec{})),
              R"({"apt_packages":[],"python_packages":[]})");
}

} // namespace
} // namespace tarn::containers::images
