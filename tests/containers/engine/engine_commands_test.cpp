/*
 * Checks the engine helpers in two ways: against the installed podman for real behaviour, and
 * against shell scripts for answers that are hard to provoke. The podman tests start with
 * `TARN_REQUIRE_PODMAN` and work on objects named for this run. The scripted ones fix how exit
 * codes and error texts turn into a yes, a no or an error. The last two cover an engine that can't
 * be launched and one that hangs.
 */
#include "containers/engine/engine_commands.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "containers/detection/detect.hpp"
#include "containers/fake_engine.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::engine {
namespace {

using testing::kPodman;
using testing::write_fake_engine;

TEST(EngineCommands, RealPodmanIsDetected) {
    TARN_REQUIRE_PODMAN();
    const auto status = detection::detect_container_runtime_status();
    EXPECT_TRUE(status.available) << status.message;
    EXPECT_EQ(status.provider, "podman");
    EXPECT_EQ(status.message, "Podman is ready.");
}

TEST(EngineCommands, RealPodmanContainerLifecycle) {
    TARN_REQUIRE_PODMAN();
    const std::string image = testing::test_base_image();
    const std::string name = testing::run_object_name("engine-lifecycle");
    // Clears a leftover of the same name; the result is ignored because normally there is nothing
    // to remove.
    testing::run_podman({"rm", "-f", name});

    EXPECT_EQ(image_exists(kPodman, image), true);
    EXPECT_EQ(image_exists(kPodman, "localhost/vesk-tarn-no-such-image:none"), false);
    EXPECT_EQ(container_exists(kPodman, name), false);
    EXPECT_EQ(container_is_running(kPodman, name), false);

    // The sleep outlasts the checks, so the container is running until the test stops it.
    ASSERT_TRUE(
        testing::run_podman({"run", "-d", "--name", name, image, "sleep", "600"}).success());
    EXPECT_EQ(container_exists(kPodman, name), true);
    EXPECT_EQ(container_is_running(kPodman, name), true);
    // A zero timeout skips the grace period, which `sleep` as the container's first process would
    // otherwise use up by ignoring the stop signal.
    ASSERT_TRUE(testing::run_podman({"stop", "-t", "0", name}).success());
    EXPECT_EQ(container_is_running(kPodman, name), false);

    EXPECT_TRUE(force_remove_named_container(kPodman, name).has_value());
    EXPECT_EQ(container_exists(kPodman, name), false);
    // Removing a container that is already gone counts as success, so callers needn't check for it
    // first.
    EXPECT_TRUE(force_remove_named_container(kPodman, name).has_value());
}

TEST(EngineCommands, RealPodmanPullFailureCarriesTheEngineText) {
    TARN_REQUIRE_PODMAN();
    // No registry is expected on port 1 of the local machine, so the pull fails without outside
    // network access.
    const auto pulled = pull_image(kPodman, "localhost:1/vesk-tarn/none:x");
    ASSERT_FALSE(pulled.has_value());
    EXPECT_TRUE(pulled.error().starts_with("Failed to pull localhost:1/vesk-tarn/none:x: "))
        << pulled.error();
    // A text longer than the prefix shows that the engine's own message was appended.
    EXPECT_GT(pulled.error().size(),
              std::string("Failed to pull localhost:1/vesk-tarn/none:x: ").size());
}

TEST(EngineCommands, EngineAnswersAreReadAsGiven) {
    testing::TempDir dir;
    const auto engine = (dir / "docker").string();
    struct Case {
        const char* body;
        Result<bool> running;
        Status removed;
    };
    // Each body answers both operations, which read errors differently. The state query takes "not
    // found" and "no such container" in any of the letter cases shown as not running. The removal
    // accepts "no such container" and "No such container", but reports the all-capitals form and
    // "NOT FOUND" as failures. An unrelated text is an error for both, with its outer spaces
    // trimmed.
    const Case cases[] = {
        {"echo True; exit 0", true, {}},
        {"echo false; exit 0", false, {}},
        {"echo 'Error: no such container x' >&2; exit 1", false, {}},
        {"echo 'Error: NOT FOUND' >&2; exit 1", false,
         fail("Failed to clean up container name 'x': Error: NOT FOUND")},
        {"echo 'Error: No such container: x' >&2; exit 1", false, {}},
        {"echo ' NO SUCH CONTAINER ' >&2; exit 1", false,
         fail("Failed to clean up container name 'x': NO SUCH CONTAINER")},
        {"echo ' engine exploded ' >&2; exit 2",
         fail("Failed to inspect container 'x': engine exploded"),
         fail("Failed to clean up container name 'x': engine exploded")},
    };
    for (const Case& c : cases) {
        write_fake_engine(engine, c.body);
        SCOPED_TRACE(c.body);
        EXPECT_EQ(container_is_running(engine, "x"), c.running);
        EXPECT_EQ(force_remove_named_container(engine, "x"), c.removed);
    }
}

TEST(EngineCommands, PullDetailsFallBackToStandardOutput) {
    testing::TempDir dir;
    const auto engine = (dir / "docker").string();
    // Standard error wins when both streams have text, standard output serves when it is empty,
    // and with neither the message ends after the prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"echo ' denied ' >&2; echo progress; exit 1", "Failed to pull img: denied"},
        {"echo ' only output '; exit 1", "Failed to pull img: only output"},
        {"exit 1", "Failed to pull img: "},
    };
    for (const auto& [body, error] : cases) {
        write_fake_engine(engine, body);
        EXPECT_EQ(pull_image(engine, "img"), fail(error)) << body;
    }
    // The existence checks take this failed exit as "absent" even though the text speaks of a
    // connection problem, whereas `container_is_running` reports an unrelated text as an error.
    write_fake_engine(engine, "echo 'Cannot connect' >&2; exit 1");
    EXPECT_EQ(image_exists(engine, "img"), false);
    EXPECT_EQ(container_exists(engine, "x"), false);
}

TEST(EngineCommands, MissingEngineIsAnErrorForEveryOperation) {
    const std::string engine = "/nonexistent/vesk-tarn/docker";
    // Also demands text after the prefix, so an error that lost the reason for the failed launch
    // doesn't pass.
    const auto starts_with = [](const std::string& text, const std::string& prefix) {
        return text.starts_with(prefix) && text.size() > prefix.size();
    };
    EXPECT_TRUE(starts_with(pull_image(engine, "img").error(), "Failed to pull img: "));
    EXPECT_TRUE(
        starts_with(image_exists(engine, "img").error(), "Failed to inspect image 'img': "));
    EXPECT_TRUE(
        starts_with(container_exists(engine, "x").error(), "Failed to inspect container 'x': "));
    EXPECT_TRUE(starts_with(container_is_running(engine, "x").error(),
                            "Failed to inspect container 'x': "));
    EXPECT_TRUE(starts_with(force_remove_named_container(engine, "x").error(),
                            "Failed to clean up container name 'x': "));
}

TEST(EngineCommands, AHungEngineIsStoppedAtTheLimitWithWhatItWasDoing) {
    testing::TempDir dir;
    const auto engine = (dir / "podman").string();
    write_fake_engine(engine, "sleep 60");
    // The 300 ms limit is far below the script's 60 s sleep. The message names the engine and its
    // first argument, `inspect`, but not the `x` after it.
    const auto run = run_engine(engine, {"inspect", "x"}, EngineWait{std::chrono::milliseconds(300)});
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), "'" + engine + " inspect' did not finish within 300 ms and was stopped");

    // Half a second is longer than the limit above, so finishing with the output intact shows that
    // `kAsLongAsItTakes` doesn't apply that limit.
    write_fake_engine(engine, "sleep 0.5; echo done");
    const auto unbounded = run_engine(engine, {"pull", "x"}, kAsLongAsItTakes);
    ASSERT_TRUE(unbounded.has_value()) << unbounded.error();
    EXPECT_EQ(unbounded->standard_output, "done\n");
}

} // namespace
} // namespace tarn::containers::engine
