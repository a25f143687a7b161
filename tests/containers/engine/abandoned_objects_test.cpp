#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/process/host_command.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::testing {
namespace {

namespace process = platform::process;

// The id of a run whose process has ended.
std::string ended_run() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return fmt::format("{}-0abcde", child);
}

// Podman as it is, without this run's label (run_podman would add it).
bool engine(const std::vector<std::string>& arguments) {
    process::HostCommand command{kPodman, arguments, process::Streams::Capture};
    const auto run = process::run_program(command);
    return run && run->success();
}

// What an ended run made goes, and nothing else: not what a run whose process lives made (the
// machine's first process stands for one), nor what belongs to no test run.
TEST(AbandonedEngineObjects, OnlyWhatAnEndedRunMadeIsRemoved) {
    TARN_REQUIRE_PODMAN();
    const std::string image = test_base_image();
    const std::string ended = ended_run();
    struct Made {
        std::string run; // the label's value; none for objects of no test run
        std::string name;
        bool removed;
    };
    const std::vector<Made> made = {
        {ended, fmt::format("vtt-{}-gone", ended), true},
        {"1-0abcde", fmt::format("vtt-1-0abcde-kept-{}", engine_test_run()), false},
        // Named as no run names its objects, unique to this one.
        {"", run_object_name("of-no-run").substr(4), false},
    };
    for (const auto& object : made) {
        std::vector<std::string> label;
        if (!object.run.empty()) {
            label = {"--label", "vesk-tarn.test-run=" + object.run};
        }
        for (std::vector<std::string> creation : {
                 std::vector<std::string>{"network", "create", object.name},
                 std::vector<std::string>{"volume", "create", object.name},
                 std::vector<std::string>{"pod", "create", "--infra=false", "--name", object.name},
                 // Containers and pods share their names.
                 std::vector<std::string>{"create", "--name", object.name + "-c", image},
             }) {
            creation.insert(creation.begin() + (creation[0] == "create" ? 1 : 2), label.begin(),
                            label.end());
            ASSERT_TRUE(engine(creation)) << fmt::format("{}", fmt::join(creation, " "));
        }
        ASSERT_TRUE(engine({"tag", image, "localhost/" + object.name + ":test"}));
    }
    // A container of no run with an ended run's label, as one takes it from an image committed
    // in that run.
    const std::string inherited = run_object_name("inherited").substr(4);
    ASSERT_TRUE(
        engine({"create", "--label", "vesk-tarn.test-run=" + ended, "--name", inherited, image}));

    const std::string removed = remove_abandoned_engine_objects(false);

    for (const auto& object : made) {
        for (const std::vector<std::string>& probe : {
                 std::vector<std::string>{"container", "exists", object.name + "-c"},
                 std::vector<std::string>{"network", "exists", object.name},
                 std::vector<std::string>{"volume", "exists", object.name},
                 std::vector<std::string>{"pod", "exists", object.name},
                 std::vector<std::string>{"image", "exists", "localhost/" + object.name + ":test"},
             }) {
            EXPECT_EQ(engine(probe), !object.removed)
                << fmt::format("{}", fmt::join(probe, " ")) << "\nremoved:\n"
                << removed;
        }
    }
    EXPECT_TRUE(engine({"container", "exists", inherited})) << removed;
    engine({"rm", "-f", inherited});
    EXPECT_TRUE(engine({"image", "exists", image}));

    for (const auto& object : made) {
        engine({"rm", "-f", object.name + "-c"});
        engine({"pod", "rm", "-f", object.name});
        engine({"network", "rm", object.name});
        engine({"volume", "rm", "-f", object.name});
        engine({"rmi", "localhost/" + object.name + ":test"});
    }
}

} // namespace
} // namespace tarn::testing
