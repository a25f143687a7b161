/*
 * Runs container sessions and a job against a shell script that plays the engine, so no real
 * container is needed. Two commands share one named session to show what carries over between
 * calls. A long job then starts on the same session manager, and dropping the agent's sessions by
 * key prefix has to end it as failed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "session_fixture.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the container engine: checks the exec arguments, then runs the shell command
// they name in the work folder.
fs::path write_fake_engine(const fs::path& folder) {
    const auto path = folder / "fake-engine";
    // `shift 5` drops the words up to `box`, which leaves `env PS1= sh` to run; a call of another
    // shape exits with 9.
    std::ofstream(path) << "#!/bin/sh\n"
                           "[ \"$1 $2 $3\" = 'exec -i --workdir' ] && [ \"$5 $6 $7 $8\" = 'box env "
                           "PS1= sh' ] || exit 9\n"
                           "cd \"$4\" && shift 5 && exec \"$@\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(ContainerSessions, RunInTheWorkFolderAndEndWithTheContainer) {
    testing::SessionFixture fixture;
    tarn::testing::TempDir dir;
    const auto engine = write_fake_engine(dir.path()).string();
    // `pwd` is compared with this text, so symbolic links in the temporary path are resolved
    // first.
    const auto workdir = fs::canonical(dir.path()).string();
    auto exec = [&](const std::string& command) {
        return fixture.runtime().block_on(fixture.manager().exec_container(
            "bot", "s", engine, "box", command, workdir, 30s, nullptr));
    };
    auto first = exec("cd /; export X=1; pwd");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->output, "/");
    // X survives from the first call while the folder is back at workdir despite the earlier `cd
    // /`.
    auto second = exec("echo \"$X\"; pwd");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->output, "1\n" + workdir);

    jobs::ShellJobManager jobs(fixture.runtime().executor());
    // The fixture owns the manager, so the deleter does nothing; a real one would destroy it
    // twice.
    auto sessions = std::shared_ptr<ShellSessionManager>(&fixture.manager(), [](auto*) {});
    auto started =
        jobs.start_container_job("sleep 300", workdir, "bot", engine, "box", "owner", sessions);
    ASSERT_TRUE(started) << started.error();
    std::this_thread::sleep_for(500ms);
    fixture.runtime().block_on(fixture.manager().drop_sessions_with_prefix("container:bot:"));
    EXPECT_EQ(fixture.session("container:bot:s"), nullptr);
    // Polls for at most 100 times 50 ms, about 5 seconds, because the job notices the end of its
    // shell asynchronously.
    for (int i = 0; i < 100 && jobs::describe(jobs.job_snapshot(*started)->status) == "running";
         ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(jobs::describe(jobs.job_snapshot(*started)->status)
                    .starts_with("failed: shell session exited unexpectedly before completing "
                                 "command: "));
}

} // namespace
} // namespace tarn::shell_sessions
