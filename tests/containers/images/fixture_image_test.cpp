// The local test images are rebuilt when what is cached under their tag is not sound, and a build
// that does not pass its check never takes the tag.
#include "support/engine_test_run.hpp"
#include "support/fixture_image.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/podman_test_engine.hpp"

namespace tarn::testing {
namespace {

class FixtureImages : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        base_ = test_base_image();
        run_podman({"rmi", "-f", tag_});
    }
    void TearDown() override { run_podman({"rmi", "-f", tag_}); }

    // An image whose build is counted; sound when /fixture/made holds `content`.
    FixtureImage image(const std::string& content, const std::string& hash) {
        auto build =
            script_build(base_, fmt::format("mkdir /fixture && echo {} > /fixture/made", content));
        return {.tag = tag_,
                .content_hash = hash,
                .check = {"/bin/sh", "-c", "grep -qx made /fixture/made"},
                .build = [this, build](const std::string& name,
                                       const std::vector<std::string>& changes) {
                    ++builds_;
                    build(name, changes);
                }};
    }
    // What the image under the tag holds.
    std::string made() {
        return run_podman({"run", "--rm", "--network", "none", tag_, "cat", "/fixture/made"})
            .standard_output;
    }
    // The image id the tag names.
    std::string id() {
        return run_podman({"image", "inspect", "--format", "{{.Id}}", tag_}).standard_output;
    }

    const std::string tag_ = "localhost/" + run_object_name("fixture") + ":test";
    std::string base_;
    int builds_ = 0;
};

TEST_F(FixtureImages, AnImageLeftBrokenUnderTheTagIsRebuiltAndASoundOneReused) {
    // What a run that failed half way leaves: the bare base under the tag, without the label.
    ASSERT_TRUE(run_podman({"tag", base_, tag_}).success());
    ensure_fixture_image(image("made", "one"));
    EXPECT_EQ(builds_, 1);
    EXPECT_EQ(made(), "made\n");
    EXPECT_TRUE(is_sound_fixture_image(image("made", "one"), tag_));

    const std::string built = id();
    ensure_fixture_image(image("made", "one"));
    EXPECT_EQ(builds_, 1);
    EXPECT_EQ(id(), built);

    // A labelled image that fails its check is rebuilt too, and so is one of other sources.
    ASSERT_TRUE(run_podman({"rmi", "-f", tag_}).success());
    script_build(base_, "mkdir /fixture && echo half > /fixture/made")(
        tag_, {fmt::format("LABEL {}=one", kFixtureHashLabel)});
    EXPECT_FALSE(is_sound_fixture_image(image("made", "one"), tag_));
    ensure_fixture_image(image("made", "one"));
    EXPECT_EQ(builds_, 2);
    EXPECT_EQ(made(), "made\n");
    ensure_fixture_image(image("made", "two"));
    EXPECT_EQ(builds_, 3);
    EXPECT_TRUE(is_sound_fixture_image(image("made", "two"), tag_));
}

TEST_F(FixtureImages, ABuildThatFailsItsCheckLeavesTheTagAsItWas) {
    ensure_fixture_image(image("made", "one"));
    const std::string sound = id();

    EXPECT_NONFATAL_FAILURE(ensure_fixture_image(image("half", "two")),
                            "failed its check when built");

    EXPECT_EQ(id(), sound);
    EXPECT_EQ(made(), "made\n");
    const auto partial = run_podman({"images", "--format", "{{.Repository}}:{{.Tag}}",
                                     "localhost/" + run_object_name("partial")});
    EXPECT_EQ(partial.standard_output, "");
}

} // namespace
} // namespace tarn::testing
