/*
 * Runs the proxy's start sequence and its network helpers against a shell script that stands in
 * for podman. The script logs each call, so the tests check the result or error text together with
 * the exact commands and their order. State between calls is kept in marker files beside the
 * script, such as `.started`, which lets a later inspect answer differently from an earlier one.
 * The fixture points TMPDIR into a temporary directory, where the tests look for the service
 * files. The later tests call the helpers directly, without the fixture.
 */
#include "containers/egress_proxy/service_start.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "containers/egress_proxy/engine_objects.hpp"
#include "containers/fake_engine.hpp"
#include "support/engine_test_run.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::egress_proxy {
namespace {

namespace fs = std::filesystem;
using testing::fake_engine_calls;
using testing::write_fake_engine;

// The call log's first line in a start: the image is looked up before anything else, so a log
// equal to this line alone means the start stopped there.
constexpr const char* kImageCheck = "image inspect -- docker.io/3proxy/3proxy:latest\n";

// An engine whose answers are shell case arms placed before its defaults: the image is there,
// networks are made, the proxy runs once "run" was called, and every other command succeeds.
std::string engine_body(const std::string& arms) {
    // The shell takes the first matching arm, so `arms` placed on top override the defaults. For
    // the same reason the `--format` arm has to precede the broader `container inspect` one, which
    // would otherwise swallow the state query. `$0.started` is a file next to the script: `run`
    // creates it, and from then on both inspect arms report a running container. Commands without
    // an arm print nothing and exit 0.
    return fmt::format(R"(case "$*" in
{}
  "container inspect --format"*) if [ -f "$0.started" ]; then echo true; else echo false; fi ;;
  "container inspect"*) [ -f "$0.started" ] || exit 1 ;;
  "run "*) touch "$0.started"; echo 0123abcd ;;
esac
exit 0)",
                       arms);
}

class VuvavizStartSequence : public ::testing::Test {
protected:
    const testing::AppEngineNames app_names_;
    testing::TempDir dir_;
    // Has to be declared after `dir_`, whose path it reads while being constructed; the same holds
    // for `engine_`.
    testing::ScopedEnv env_{{"TMPDIR", (dir_.path() / "tmp").string()}};
    fs::path engine_ = dir_ / "podman";

    void SetUp() override { fs::create_directories(dir_ / "tmp"); }

    // No progress reporter is given, so a start through this helper, including one that pulls,
    // also has to work with a null reporter.
    Result<VuvavizRuntimeInfo> start(bool allow_pull = false) {
        return start_vuvaviz_service_with_rules({std::nullopt,
                                                 engine_.string(),
                                                 {true, true, {"ok.test"}, {}, {}, {}},
                                                 nullptr,
                                                 allow_pull});
    }
    std::string calls() const { return fake_engine_calls(engine_); }
    fs::path service_dir() const { return dir_ / "tmp/vuvaviz/service"; }
    // The `run` call as the script logs it: arguments joined by single spaces and ended by a
    // newline. User and group are those of the test process, so the expected text differs between
    // machines. The service directory is mounted read-only and the log directory writable.
    std::string run_line() const {
        return fmt::format(
            "run -d --name vesk-vuvaviz-proxy --network vesk-vuvaviz-egress --label "
            "vesk-tarn.managed=true --label vesk-tarn.service_id=vuvaviz --label "
            "vesk-tarn.role=vuvaviz-proxy --cap-drop ALL --security-opt no-new-privileges "
            "--pids-limit 128 --read-only --tmpfs /tmp:rw,noexec,nosuid,nodev --user {}:{} -v "
            "{}:/etc/3proxy:ro -v {}:/vuvaviz/logs:rw docker.io/3proxy/3proxy:latest\n",
            ::geteuid(), ::getegid(), service_dir().string(), (dir_ / "tmp/vuvaviz/logs").string());
    }
};

TEST_F(VuvavizStartSequence, AMissingImageTouchesNothing) {
    // Pulling isn't allowed by default in `start`, so a failed lookup has to end the sequence
    // before any directory is written.
    write_fake_engine(engine_, engine_body(R"(  "image inspect"*) exit 1 ;;)"));
    EXPECT_EQ(start(),
              fail("Vuvaviz is not set up yet. Set up Vuvaviz in Managed Services first."));
    EXPECT_EQ(calls(), kImageCheck);
    EXPECT_FALSE(fs::exists(dir_ / "tmp/vuvaviz"));
}

TEST_F(VuvavizStartSequence, AMissingImageIsPulledWhenAllowed) {
    // `pull` has no arm here and so succeeds through the script's final `exit 0`.
    write_fake_engine(engine_, engine_body(R"(  "image inspect"*) exit 1 ;;)"));
    ASSERT_TRUE(start(true).has_value());
    // Just the beginning is compared, because the network and proxy commands follow the pull in
    // the same log.
    EXPECT_TRUE(
        calls().starts_with(std::string(kImageCheck) + "pull -- docker.io/3proxy/3proxy:latest\n"))
        << calls();
}

TEST_F(VuvavizStartSequence, AFailedPullIsReportedAndWritesNothing) {
    // The spaces around the engine's message are deliberate: the expected error has them trimmed.
    write_fake_engine(engine_, engine_body(R"(  "image inspect"*) exit 1 ;;
  "pull "*) echo " Error: registry unreachable " >&2; exit 125 ;;)"));
    std::vector<std::string> reports;
    const images::ProgressReporter report = [&](const std::string& stage,
                                                std::optional<double> progress,
                                                const std::string& message,
                                                const std::string& status) {
        reports.push_back(fmt::format("{} {} {} {}", stage, progress.has_value(), message, status));
    };
    const std::string error =
        "Failed to pull docker.io/3proxy/3proxy:latest: Error: registry unreachable";
    EXPECT_EQ(start_vuvaviz_service_with_rules({std::nullopt, engine_.string(), {}, report, true}),
              fail(error));
    // The failure arrives twice, once as the returned error and once as a last report with stage
    // `error`. The `false` in both entries says that no progress value was given.
    EXPECT_EQ(reports,
              (std::vector<std::string>{"pull-vuvaviz false Pulling Vuvaviz proxy image. running",
                                        "error false " + error + " failed"}));
    EXPECT_FALSE(fs::exists(dir_ / "tmp/vuvaviz"));
}

TEST_F(VuvavizStartSequence, AStartFromNothingMakesNetworksProxyAndJoin) {
    // With no extra arms the defaults play a first start. Plain inspect exits 1 as there is no
    // marker yet, the state query prints false, `run` creates the marker, and the closing state
    // query prints true.
    write_fake_engine(engine_, engine_body(""));
    const auto info = start();
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(*info,
              (VuvavizRuntimeInfo{"vesk-vuvaviz-proxy", "vesk-vuvaviz",
                                  "http://vesk-vuvaviz-proxy:3128", service_dir().string()}));
    // The whole log is compared, so an added, dropped or reordered engine call fails here. The
    // backend check comes before the first network is made, and its empty answer raises no issue.
    // The proxy starts on the egress network and is joined to the internal one afterwards; the
    // state query at the end confirms that it stayed up.
    EXPECT_EQ(calls(), std::string(kImageCheck) + "info --format json\n" +
                           "network create --internal vesk-vuvaviz\n"
                           "network create vesk-vuvaviz-egress\n"
                           "container inspect -- vesk-vuvaviz-proxy\n"
                           "container inspect --format {{.State.Running}} vesk-vuvaviz-proxy\n" +
                           run_line() +
                           "network connect vesk-vuvaviz vesk-vuvaviz-proxy\n"
                           "network disconnect bridge vesk-vuvaviz-proxy\n"
                           "container inspect --format {{.State.Running}} vesk-vuvaviz-proxy\n");
    EXPECT_TRUE(fs::exists(service_dir() / "3proxy.cfg"));
}

TEST_F(VuvavizStartSequence, ARunningProxyIsLeftAloneAndTakenErrorsCountAsDone) {
    // Network creation and join both fail with texts saying the wanted state already holds, and
    // the start goes on. The capitals in "ALREADY EXISTS" show that letter case doesn't matter
    // there. The disconnect fails for an unrelated reason and still doesn't fail the start.
    write_fake_engine(
        engine_,
        engine_body(
            R"(  "network create"*) echo "Error: network name is ALREADY EXISTS" >&2; exit 125 ;;
  "network connect"*) echo "Error: container is already connected" >&2; exit 125 ;;
  "network disconnect"*) echo "Error: something else broke" >&2; exit 125 ;;)"));
    fs::create_directories(dir_ / "tmp");
    // Creating the marker by hand makes the script report a running proxy before `start` has
    // called `run`.
    testing::write_file(engine_.string() + ".started", "");
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(calls().find("run "), std::string::npos) << calls();
    EXPECT_EQ(calls().find("rm -f"), std::string::npos) << calls();
}

TEST_F(VuvavizStartSequence, AStoppedProxyIsReplaced) {
    // Plain inspect succeeds from the beginning while the state query says false until `run`,
    // which together describe a container that exists but is stopped. Its name is still taken, so
    // it has to be removed before a new one can use it.
    write_fake_engine(
        engine_,
        engine_body(
            R"(  "container inspect --format"*) [ -f "$0.started" ] && echo true || echo false ;;
  "container inspect"*) exit 0 ;;)"));
    ASSERT_TRUE(start().has_value());
    const std::string sequence = calls();
    const auto removal = sequence.find("rm -f vesk-vuvaviz-proxy\n");
    ASSERT_NE(removal, std::string::npos) << sequence;
    EXPECT_LT(removal, sequence.find("run -d")) << sequence;
}

TEST_F(VuvavizStartSequence, FailuresGiveTheirTextsAndRemoveTheProxyWhereTheyMust) {
    struct Case {
        const char* name;
        const char* arms;
        std::string error;
        // Whether the last engine call is the forced removal. It is expected when the proxy exits
        // early or `run` is refused. A failed network creation comes before there is a proxy, and
        // a refused join leaves the proxy in place.
        bool removes_proxy;
    };
    const Case cases[] = {
        {"the proxy exits at once", R"(  "container inspect --format"*) echo false ;;)",
         "Vuvaviz proxy exited before it was ready.", true},
        {"the engine refuses the run",
         R"(  "run "*) echo "  Error: the name is in use  " >&2; exit 125 ;;)",
         "Vuvaviz proxy start failed: Error: the name is in use", true},
        {"a network cannot be made",
         R"(  "network create --internal"*) echo " Error: Subnet Exhausted " >&2; exit 125 ;;)",
         "Failed to create Vuvaviz network 'vesk-vuvaviz': Error: Subnet Exhausted", false},
        {"the join is refused",
         R"(  "network connect"*) echo "Error: no such network" >&2; exit 125 ;;)",
         "Vuvaviz proxy network attach failed: Error: no such network", false},
    };
    for (const Case& c : cases) {
        // The cases share one engine path, so the log and the marker of the previous case have to
        // go. The first case's `run` leaves `.started` behind; with it, the second case would see
        // a running proxy and never reach the `run` it wants refused.
        fs::remove(engine_.string() + ".calls");
        fs::remove(engine_.string() + ".started");
        write_fake_engine(engine_, engine_body(c.arms));
        EXPECT_EQ(start(), fail(c.error)) << c.name;
        // Compares two booleans, so a removal that shouldn't happen fails the case just as a
        // missing one does.
        EXPECT_EQ(calls().ends_with("rm -f vesk-vuvaviz-proxy\n"), c.removes_proxy)
            << c.name << "\n"
            << calls();
    }
}

TEST_F(VuvavizStartSequence, APodmanOnCniIsToldWhyAndGetsNoNetworkOrProxy) {
    // Overrides the `info` answer alone; the image check still passes, so the refusal comes from
    // the backend check.
    write_fake_engine(
        engine_,
        engine_body(R"(  "info --format json") echo '{"host":{"networkBackend":"cni"}}' ;;)"));
    EXPECT_EQ(start(), fail("Vuvaviz needs podman's netavark network backend: this podman uses "
                            "CNI, on which agent containers cannot find the proxy by name. "
                            "Install netavark and aardvark-dns and set network_backend = "
                            "\"netavark\" in the [network] section of containers.conf."));
    EXPECT_EQ(calls().find("network create"), std::string::npos) << calls();
    EXPECT_EQ(calls().find("run "), std::string::npos) << calls();
}

TEST(VuvavizEngineObjects, AnEngineThatCannotStartGivesTheLaunchTexts) {
    // Nothing can be launched at this path, which is a different failure from an engine that runs
    // and refuses. The texts differ too: "Failed to start Vuvaviz proxy: " here, "Vuvaviz proxy
    // start failed: " when the engine itself reports the error.
    const std::string missing = "/nonexistent/podman";
    const auto created = create_vuvaviz_network(missing, "vesk-vuvaviz", true);
    ASSERT_FALSE(created.has_value());
    EXPECT_TRUE(created.error().starts_with("Failed to create Vuvaviz network: "))
        << created.error();
    const auto started = start_vuvaviz_proxy_container(missing, "vesk-vuvaviz-proxy", "/s", "/l");
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().starts_with("Failed to start Vuvaviz proxy: ")) << started.error();
    // Despite the "if present" in its name, the function reports an engine that can't be launched
    // as an error.
    const auto detached = disconnect_vuvaviz_container_from_network_if_present(
        missing, "bridge", "vesk-vuvaviz-proxy");
    ASSERT_FALSE(detached.has_value());
    EXPECT_TRUE(detached.error().starts_with("Failed to detach Vuvaviz proxy network: "));
}

TEST(VuvavizEngineObjects, NetworkRemovalCountsAMissingNetworkAsGone) {
    const testing::AppEngineNames app_names;
    testing::TempDir dir;
    const auto engine = dir / "podman";
    // Each call fails with "network not found", which has to count as success, and the single
    // logged call shows that nothing is retried or listed.
    write_fake_engine(
        engine,
        R"(echo "Error: unable to find network with name or ID x: network not found" >&2; exit 1)");
    EXPECT_EQ(remove_vuvaviz_network(engine.string(), "vesk-vuvaviz"), Status{});
    EXPECT_EQ(fake_engine_calls(engine), "network rm vesk-vuvaviz\n");
}

// A network still in use: the app's own containers on it (stopped agents a killed run left) are
// detached and the removal tried again; containers of others are named.
TEST(VuvavizEngineObjects, ANetworkInUseLosesTheAppsContainersOrNamesTheOthers) {
    const testing::AppEngineNames app_names;
    // The listing as it appears in the call log. The same text is spelled out in the case arms
    // below, so a change to the arguments has to be made in both places.
    constexpr const char* kOwnFilter =
        "ps -a --filter network=vesk-vuvaviz --filter label=vesk-tarn.managed=true "
        "--format {{.Names}}";
    // The listing without the label filter, expected just when the second removal has failed too,
    // to name whoever still holds the network.
    constexpr const char* kAnyFilter = "ps -a --filter network=vesk-vuvaviz --format {{.Names}}";
    // Removal fails until the `.detached` marker exists. The second case's disconnect arm creates
    // it, so the retry succeeds; the third case has no such arm, so its disconnect exits 0 but the
    // retry fails as well.
    const std::string in_use =
        R"(  "network rm vesk-vuvaviz") [ -e "$0.detached" ] && exit 0
    echo "Error: network is being used" >&2; exit 2 ;;
)";
    struct Case {
        const char* name;
        std::string body;
        Status removed;
        std::string calls;
    };
    // In the first case the listing has no arm and prints nothing, so there is nothing to detach:
    // the engine's own error is returned, trimmed, and no second removal is tried.
    const std::vector<Case> cases = {
        {"no container of the app on it",
         R"(case "$*" in
  "network rm vesk-vuvaviz") echo " Error: network is in use " >&2; exit 2 ;;
esac)",
         fail("Failed to remove Vuvaviz network 'vesk-vuvaviz': Error: network is in use"),
         fmt::format("network rm vesk-vuvaviz\n{}\n", kOwnFilter)},
        {"a stopped agent of the app on it",
         "case \"$*\" in\n" + in_use +
             R"(  "ps -a --filter network=vesk-vuvaviz --filter label=vesk-tarn.managed=true --format {{.Names}}") echo vesk-tarn-agent-a ;;
  "network disconnect vesk-vuvaviz vesk-tarn-agent-a") touch "$0.detached" ;;
esac)",
         Status{},
         fmt::format("network rm vesk-vuvaviz\n{}\nnetwork disconnect vesk-vuvaviz "
                     "vesk-tarn-agent-a\nnetwork rm vesk-vuvaviz\n",
                     kOwnFilter)},
        {"a container of another program left on it",
         "case \"$*\" in\n" + in_use +
             R"(  "ps -a --filter network=vesk-vuvaviz --filter label=vesk-tarn.managed=true --format {{.Names}}") echo vesk-tarn-agent-a ;;
  "ps -a --filter network=vesk-vuvaviz --format {{.Names}}") printf 'other-one\nother-two\n' ;;
esac)",
         fail("Failed to remove Vuvaviz network 'vesk-vuvaviz': it is still used by other-one, "
              "other-two"),
         fmt::format("network rm vesk-vuvaviz\n{}\nnetwork disconnect vesk-vuvaviz "
                     "vesk-tarn-agent-a\nnetwork rm vesk-vuvaviz\n{}\n",
                     kOwnFilter, kAnyFilter)},
    };
    for (const auto& c : cases) {
        // A fresh directory per case keeps the log and the `.detached` marker from carrying over.
        testing::TempDir dir;
        const auto engine = dir / "podman";
        write_fake_engine(engine, c.body);
        EXPECT_EQ(remove_vuvaviz_network(engine.string(), "vesk-vuvaviz"), c.removed) << c.name;
        EXPECT_EQ(fake_engine_calls(engine), c.calls) << c.name;
    }
}

TEST(VuvavizEngineObjects, ProxyRunArgumentsCarryUserAndMounts) {
    const testing::AppEngineNames app_names;
    const auto args = build_vuvaviz_proxy_start_args("vesk-vuvaviz-proxy", "/d/vuvaviz/service",
                                                     "/d/vuvaviz/logs");
    // Has to stop the test on a mismatch, since the iterator arithmetic below relies on this
    // length. The first 21 arguments run from `run` to the `--tmpfs` value; the 7 after them are
    // the user, two mounts and the image.
    ASSERT_EQ(args.size(), 28u);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 21, args.end()),
              (std::vector<std::string>{"--user", fmt::format("{}:{}", ::geteuid(), ::getegid()),
                                        "-v", "/d/vuvaviz/service:/etc/3proxy:ro", "-v",
                                        "/d/vuvaviz/logs:/vuvaviz/logs:rw",
                                        "docker.io/3proxy/3proxy:latest"}));
}

} // namespace
} // namespace tarn::containers::egress_proxy
