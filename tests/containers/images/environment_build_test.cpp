/*
 * Builds tools images and sandbox images with podman and checks the reported progress, the
 * resulting image and what is left behind. A fake base image, whose apt-get and python3 write
 * their arguments to /root/tools.log, lets the tests read from the finished image which install
 * commands ran and in what order. The first fixture calls the builder directly with a hash and tag
 * of the test's own; the second goes through the resolver, which builds the sandbox image when
 * needed and puts extra tools on top. The last tests cover a failed pull, recipes refused before
 * the engine is used, and an image that already exists.
 */
#include "containers/images/environment_build.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/images/image_resolution.hpp"
#include "platform/crypto/sha256.hpp"
#include "product/engine_names.hpp"
#include "support/engine_test_run.hpp"
#include "support/fixture_image.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::containers::images {
namespace {

using testing::run_podman;

// The busybox test image with stand-ins for apt-get and pip that note their arguments, so a build
// needs no network. apt-get fails like the real one for packages named missing-*.
std::string fake_tools_base_image() {
    // The file named stale is there to be deleted: a build that clears the package lists leaves
    // the folder empty. The doubled backslashes reach printf as \n, which turns them into the line
    // breaks of the two scripts.
    const std::string script =
        "mkdir -p /var/lib/apt/lists && touch /var/lib/apt/lists/stale && "
        "printf '#!/bin/sh\\necho \"apt-get $*\" >> /root/tools.log\\nfor a in \"$@\"; do case "
        "$a in missing-*) echo \"E: Unable to locate package $a\" >&2; exit 100;; esac; "
        "done\\n' > /bin/apt-get && "
        "printf '#!/bin/sh\\necho \"python3 $*\" >> /root/tools.log\\n' > /bin/python3 && "
        "chmod +x /bin/apt-get /bin/python3";
    // The hash is taken from the script, so a changed script no longer matches an image made from
    // the old one. In the check, a semicolon follows the first command because it is meant to
    // fail, with status 100. Comparing the whole log also shows that the image starts without one.
    const testing::FixtureImage image{
        .tag = "localhost/vesk-tarn-test-tools-base:fake",
        .content_hash = platform::crypto::sha256_hex(script),
        .check = {"/bin/sh", "-c",
                  "apt-get install missing-x; [ $? -eq 100 ] && python3 -m pip && "
                  "[ \"$(cat /root/tools.log)\" = \"$(printf 'apt-get install missing-x\\n"
                  "python3 -m pip')\" ]"},
        .build = testing::script_build(testing::test_base_image(), script),
    };
    testing::ensure_fixture_image(image);
    return image.tag;
}

// Turns each report into one line of stage, progress, message and status, so a test can compare
// the whole sequence at once. A progress of 0.45 is written as "0.45" and a missing one as "-".
struct Reports {
    std::vector<std::string> lines;
    ProgressReporter reporter() {
        // The function keeps a pointer to this object, so the object must outlive the build that
        // reports to it.
        return [this](const std::string& stage, std::optional<double> progress,
                      const std::string& message, const std::string& status) {
            lines.push_back(fmt::format("{} {} {} {}", stage,
                                        progress ? fmt::format("{:.2f}", *progress) : "-", message,
                                        status));
        };
    }
};

class EnvironmentBuild : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        base_ = fake_tools_base_image();
        // Clears an image left under this tag by an earlier run. The result is ignored, as there
        // is usually nothing to remove.
        run_podman({"rmi", "-f", tag_});
    }
    void TearDown() override { run_podman({"rmi", "-f", tag_}); }

    // Podman ends the value with a line break, which stays in the result: expected values end in
    // "\n", and an empty label is just "\n".
    std::string label(const std::string& name) {
        return run_podman(
                   {"image", "inspect", "--format", "{{index .Labels \"" + name + "\"}}", tag_})
            .standard_output;
    }
    // The builder names its container after the hash, so the name can be worked out here without
    // the builder handing it over.
    bool build_container_exists() {
        return run_podman({"container", "exists", managed_environment_build_container_name(hash_)})
            .success();
    }

    // Test processes run side by side: each test builds under its own hash and tag.
    const std::string test_name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // This is the hash of the test's name, not of a recipe. The builder takes the hash as given
    // and uses it for the container name and the recipe_hash label. It has to be declared before
    // tag_, which uses its first 16 digits.
    const std::string hash_ = platform::crypto::sha256_hex(test_name_);
    const std::string tag_ =
        "localhost/" + testing::run_object_name("env") + ":" + hash_.substr(0, 16);
    std::string base_;
    Reports reports_;
};

TEST_F(EnvironmentBuild, InstallsTheRecipeAndCommitsItWithItsLabels) {
    // A build container left by an interrupted build does not block the next one.
    run_podman({"create", "--name", managed_environment_build_container_name(hash_), base_, "sleep",
                "infinity"});
    // One recipe with both kinds of packages, so that every build step has something to do.
    const ContainerEnvironmentSpec recipe{{"curl", "git"}, {"requests"}, std::nullopt};

    auto built = build_managed_environment_image(testing::kPodman, recipe, hash_, tag_,
                                                 reports_.reporter(), base_);

    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, tag_);
    // The whole list is compared, so an extra, missing or reordered step fails the test. Success
    // has no report of its own: the last line is still the one for saving.
    EXPECT_EQ(reports_.lines,
              (std::vector<std::string>{"build-image 0.45 Preparing container tools. running",
                                        "build-image 0.55 Installing system tools. running",
                                        "build-image 0.65 Installing Python tools. running",
                                        "build-image 0.75 Saving container tools. running"}));
    // The installs ran in the container that was committed, so their log is part of the image.
    // After the log, pwd shows the image's working directory, and the empty listing of the package
    // lists shows that the stale file is gone.
    EXPECT_EQ(run_podman({"run", "--rm", tag_, "sh", "-c",
                          "cat /root/tools.log; pwd; ls /var/lib/apt/lists"})
                  .standard_output,
              "apt-get update\n"
              "apt-get install -y --no-install-recommends curl git\n"
              "python3 -m pip install --no-cache-dir --break-system-packages requests\n"
              "/workspace\n");
    EXPECT_EQ(label("vesk-tarn.managed"), "true\n");
    EXPECT_EQ(label("vesk-tarn.image.kind"), "environment\n");
    EXPECT_EQ(label("vesk-tarn.base"), base_ + "\n");
    EXPECT_EQ(label("vesk-tarn.recipe_hash"), hash_ + "\n");
    EXPECT_EQ(label("vesk-tarn.recipe_version"), "1\n");
    EXPECT_EQ(label("vesk-tarn.apt_packages"), "curl,git\n");
    EXPECT_EQ(label("vesk-tarn.python_packages"), "requests\n");
    // Covers the container created at the top of the test as well, since it had the same name.
    EXPECT_FALSE(build_container_exists());
}

// Without system packages neither apt-get command runs, not even the update. The remaining steps
// keep their progress values, so the reports jump from 0.45 to 0.65.
TEST_F(EnvironmentBuild, PythonOnlyRecipesSkipTheSystemSteps) {
    auto built = build_managed_environment_image(testing::kPodman, {{}, {"requests"}, std::nullopt},
                                                 hash_, tag_, reports_.reporter(), base_);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(reports_.lines,
              (std::vector<std::string>{"build-image 0.45 Preparing container tools. running",
                                        "build-image 0.65 Installing Python tools. running",
                                        "build-image 0.75 Saving container tools. running"}));
    EXPECT_EQ(run_podman({"run", "--rm", tag_, "cat", "/root/tools.log"}).standard_output,
              "python3 -m pip install --no-cache-dir --break-system-packages requests\n");
    // With no system packages the label reads as empty.
    EXPECT_EQ(label("vesk-tarn.apt_packages"), "\n");
}

// The fake apt-get refuses missing-tool with status 100, so the build stops at the system step and
// the Python step is never reported. The tool's error output becomes part of the message, and the
// same text is both returned and reported, once, with no progress and the status failed.
TEST_F(EnvironmentBuild, AFailedStepReportsOnceAndLeavesNoImageOrContainer) {
    const ContainerEnvironmentSpec recipe{{"git", "missing-tool"}, {"requests"}, std::nullopt};

    auto built = build_managed_environment_image(testing::kPodman, recipe, hash_, tag_,
                                                 reports_.reporter(), base_);

    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
              "Failed to install system tools: E: Unable to locate package missing-tool");
    EXPECT_EQ(reports_.lines,
              (std::vector<std::string>{
                  "build-image 0.45 Preparing container tools. running",
                  "build-image 0.55 Installing system tools. running",
                  "error - Failed to install system tools: E: Unable to locate package "
                  "missing-tool failed"}));
    // The image is committed after the installs, so a failed one leaves no tag that a later lookup
    // could take for a finished image.
    EXPECT_FALSE(run_podman({"image", "exists", tag_}).success());
    EXPECT_FALSE(build_container_exists());
}

// The default sandbox recipe on the stand-in base (the busybox image whose apt-get and pip note
// their arguments), under a base name of this test's own so the sandbox tag is its own too.
class SandboxImageBuild : public ::testing::Test {
protected:
    // The sandbox tag is worked out from the recipe, which includes the base's name. Tagging the
    // shared fake base under this test's name therefore gives the test a sandbox tag that no other
    // test builds or removes.
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        ASSERT_TRUE(run_podman({"tag", fake_tools_base_image(), base_}).success());
        const auto tag = sandbox_image_tag(sandbox_);
        ASSERT_TRUE(tag) << tag.error();
        tag_ = *tag;
    }
    // Goes from the top image down to its base, as each is built on the next. A tag stays empty
    // when SetUp stopped early or the test built no tools image, and is then skipped.
    void TearDown() override {
        for (const auto& image : {tools_tag_, tag_, base_}) {
            if (!image.empty()) {
                run_podman({"rmi", "-f", image});
            }
        }
    }

    // Asks with no custom image and with this test's sandbox recipe. The locks and reports are
    // shared between calls, so a second call in one test sees the same state as the first.
    Result<std::string> resolve(const ContainerEnvironmentSpec& recipe) {
        return resolve_container_image(testing::kPodman, std::nullopt, recipe, locks_,
                                       reports_.reporter(), sandbox_);
    }

    const std::string test_name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string base_ = "localhost/" + testing::run_object_name("sandbox-base") + ":" +
                              platform::crypto::sha256_hex(test_name_).substr(0, 16);
    // Only the base is replaced; the packages are those of the default recipe, so a change to that
    // list shows up in the log expected below.
    const SandboxImageRecipe sandbox_{base_, default_sandbox_recipe().apt_packages};
    std::string tag_;
    std::string tools_tag_;
    ImageBuildLocks locks_;
    Reports reports_;
};

TEST_F(SandboxImageBuild, IsBuiltOnFirstUseWithThePromisedToolsAndReportedAsAPull) {
    // An empty recipe asks for no extra tools, so the sandbox image itself is the answer.
    auto resolved = resolve({});
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, tag_);
    EXPECT_TRUE(tag_.starts_with(product::engine_image_name("vesk-tarn/sandbox") + ":")) << tag_;
    // The sandbox build shows up as this single line without progress. The builder's own steps
    // from 0.45 to 0.75 do not appear.
    EXPECT_EQ(reports_.lines,
              (std::vector<std::string>{"pull-image - Pulling Vesk Tarn image. running"}));
    // curl, git, Python with pip, Node.js, ripgrep, jq and build tools.
    EXPECT_EQ(run_podman({"run", "--rm", tag_, "cat", "/root/tools.log"}).standard_output,
              "apt-get update\n"
              "apt-get install -y --no-install-recommends build-essential ca-certificates curl "
              "git jq nodejs python3 python3-pip python3-venv ripgrep\n");

    // Cleared so that the second call is judged alone: no report at all means the existing image
    // was reused and not built again.
    reports_.lines.clear();
    auto again = resolve({});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, tag_);
    EXPECT_TRUE(reports_.lines.empty());
}

// Extra tools are installed on the sandbox image, whose pip they need.
TEST_F(SandboxImageBuild, ToolsImagesAreBuiltOnIt) {
    const ContainerEnvironmentSpec recipe{{}, {"requests"}, std::nullopt};
    // Worked out from the recipe and the sandbox tag before anything is built. Storing it first
    // also lets TearDown remove the image when a later check fails.
    const auto tag = managed_environment_image_tag(recipe, tag_);
    ASSERT_TRUE(tag) << tag.error();
    tools_tag_ = *tag;

    auto resolved = resolve(recipe);

    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, tools_tag_);
    // Both images are missing at the start, so the sandbox line comes first and the steps of the
    // tools build follow.
    EXPECT_EQ(reports_.lines,
              (std::vector<std::string>{"pull-image - Pulling Vesk Tarn image. running",
                                        "build-image 0.45 Preparing container tools. running",
                                        "build-image 0.65 Installing Python tools. running",
                                        "build-image 0.75 Saving container tools. running"}));
    // The log carries on from one image to the next: it still ends the sandbox's install with
    // ripgrep, and the pip line comes right after. This shows that the tools were added to the
    // sandbox image and not to the bare base.
    EXPECT_TRUE(run_podman({"run", "--rm", tools_tag_, "cat", "/root/tools.log"})
                    .standard_output.ends_with("ripgrep\npython3 -m pip install --no-cache-dir "
                                               "--break-system-packages requests\n"));
    EXPECT_EQ(run_podman({"image", "inspect", "--format", "{{index .Labels \"vesk-tarn.base\"}}",
                          tools_tag_})
                  .standard_output,
              tag_ + "\n");
}

TEST(SandboxImage, ABaseThatCannotBePulledFailsOnceAndLeavesNoImage) {
    TARN_REQUIRE_PODMAN();
    // The base names a registry on port 1 of this machine, where normally nothing listens, so the
    // pull fails without reaching for the network outside.
    const SandboxImageRecipe sandbox{"localhost:1/vesk-tarn-test-missing:none", {"git"}};
    const auto tag = sandbox_image_tag(sandbox);
    ASSERT_TRUE(tag) << tag.error();
    ImageBuildLocks locks;
    Reports reports;

    auto resolved = resolve_container_image(testing::kPodman, std::nullopt, {}, locks,
                                            reports.reporter(), sandbox);

    ASSERT_FALSE(resolved);
    EXPECT_TRUE(
        resolved.error().starts_with("Failed to pull localhost:1/vesk-tarn-test-missing:none"))
        << resolved.error();
    ASSERT_EQ(reports.lines.size(), 2U);
    EXPECT_EQ(reports.lines[0], "pull-image - Pulling Vesk Tarn image. running");
    // The reported text is the same as the returned one, so a caller that shows both shows one
    // message.
    EXPECT_EQ(reports.lines[1], "error - " + resolved.error() + " failed");
    EXPECT_FALSE(run_podman({"image", "exists", *tag}).success());
}

TEST(ImageResolution, RefusesACustomImageWithExtraTools) {
    // The lock object is shared by both refused calls and then checked directly at the end.
    ImageBuildLocks locks;
    std::vector<std::string> reports;
    const ProgressReporter report = [&](const std::string& stage, std::optional<double>,
                                        const std::string&,
                                        const std::string&) { reports.push_back(stage); };
    // The engine is never asked: a missing program would fail differently.
    EXPECT_EQ(resolve_container_image("/nonexistent/engine", "alpine:3.20",
                                      {{"git"}, {}, std::nullopt}, locks, report)
                  .error(),
              "Choose either a custom image or extra tools, not both.");
    // Package names are checked before the engine is used too, or the missing program would be the
    // error.
    EXPECT_EQ(resolve_container_image("/nonexistent/engine", std::nullopt,
                                      {{"bad pkg"}, {}, std::nullopt}, locks, report)
                  .error(),
              "Package 'bad pkg' has unsupported characters.");
    EXPECT_TRUE(reports.empty());
    // Asking twice for one recipe gives the same lock, so builds of it wait for each other.
    // Different recipes get different locks and can be built side by side.
    EXPECT_EQ(locks.for_recipe("a"), locks.for_recipe("a"));
    EXPECT_NE(locks.for_recipe("a"), locks.for_recipe("b"));
}

TEST(ImageResolution, UsesAToolsImageThatIsAlreadyThere) {
    TARN_REQUIRE_PODMAN();
    // The rebuild id is part of the hash, so this recipe gets a tag of its own, apart from that of
    // a plain git recipe.
    const ContainerEnvironmentSpec recipe{{"git"}, {}, "resolution-test"};
    const auto tag = managed_environment_image_tag(recipe);
    ASSERT_TRUE(tag) << tag.error();
    // Puts the plain test image under the tag the resolver will look for. It has no git in it: the
    // resolver goes by the tag and does not look inside.
    ASSERT_TRUE(run_podman({"tag", testing::test_base_image(), *tag}).success());
    ImageBuildLocks locks;
    std::vector<std::string> reports;
    const ProgressReporter report = [&](const std::string& stage, std::optional<double>,
                                        const std::string&,
                                        const std::string&) { reports.push_back(stage); };

    auto resolved = resolve_container_image(testing::kPodman, std::nullopt, recipe, locks, report);

    // Runs before the checks, because a failed ASSERT would leave the test and keep the tag.
    // Without -f, and with the image's own tag still in place, this takes away the extra name and
    // not the image.
    run_podman({"rmi", *tag});
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, *tag);
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace tarn::containers::images
