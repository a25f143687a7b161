/*
 * Serves release answers whose assets array is nested to hostile depths and expects a parse error
 * for each, then checks that an ordinary answer is still read.
 */
#include <gtest/gtest.h>

#include "context_saver/release.hpp"
#include "fakes/github_releases.hpp"
#include "support/deep_json.hpp"
#include "support/scoped_env.hpp"

namespace tarn::context_saver {
namespace {

using testing::Nesting;

TEST(ContextSaverReleaseListing, ADeeplyNestedAnswerIsRefusedAndTheNextOneRead) {
    testing::FakeGithubReleases releases;
    testing::ScopedEnv env{{"VESKTARN_GITHUB_API_URL", releases.api_url()}};
    for (const std::size_t depth : testing::kHostileDepths) {
        releases.answer_raw(R"({"tag_name":"v1","assets":)" +
                            testing::nested_json(depth, Nesting::Arrays) + "}");
        const auto resolved = release::resolve_latest_release_asset();
        ASSERT_FALSE(resolved) << depth;
        EXPECT_EQ(resolved.error(), "Failed to parse Context Saver release metadata: JSON nested "
                                    "deeper than 512 levels");
    }
    // This answer parses but lists no assets, so the error changes from a parsing failure to a
    // missing platform file. That change shows the earlier refusals don't affect later lookups.
    releases.answer_raw(R"({"tag_name":"v1","assets":[]})");
    EXPECT_EQ(release::resolve_latest_release_asset().error(),
              "The latest Context Saver release doesn't include a version for this device yet.");
}

} // namespace
} // namespace tarn::context_saver
