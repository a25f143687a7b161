/*
 * Checks that fetching the latest llama.cpp release gives up with a readable reason when the
 * listing is too large.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/github_releases.hpp"
#include "local_ai/llamacpp_release.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/scoped_env.hpp"

namespace tarn::testing {
namespace {

TEST(LocalAiReleaseListing, AListingPastItsBoundFailsWithTheReason) {
    FakeGithubReleases github;
    // The body is 9 << 20 = 9437184 blanks in brackets, above the 8388608 limit. It is still a
    // valid empty JSON array, so only its size can fail it.
    github.answer_path("/repos/ggml-org/llama.cpp/releases", "[" + std::string(9 << 20, ' ') + "]");
    const ScopedEnv env{{"VESKTARN_GITHUB_API_URL", github.api_url()}};
    platform::runtime::Runtime runtime{1, 1};
    const auto release = runtime.block_on(local_ai::fetch_latest_llamacpp_release(runtime));
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error(), "Failed to read Local AI release information: the body is larger "
                               "than 8388608 bytes");
}

} // namespace
} // namespace tarn::testing
