/*
 * Opens pseudo-terminals, starts programs on the slave side and reads what they print from the
 * master. A child is reaped only after its output has been read. The tests cover session
 * leadership, ending a whole session with its background jobs, and starts that fail.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/pty/pty.hpp"
#include "platform/pty/session_members.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::pty {
namespace {

// Everything the child writes until the terminal closes or the time is up.
std::string read_all(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd entry{fd, POLLIN, 0};
        // Waiting at most 50 ms at a time lets the loop check the clock while the child is silent.
        // A time-out and a failed poll both just try again until the limit.
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const auto got = ::read(fd, buffer, sizeof buffer);
        // On Linux, reading a master whose slave side is closed everywhere fails with EIO instead
        // of returning 0, so both count as the end.
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

TEST(Pty, ChildLeadsASessionOnTheTerminal) {
    tarn::testing::TempDir dir;
    auto pair = open_pty({30, 120});
    ASSERT_TRUE(pair) << pair.error();
    // The sixth field of /proc/<pid>/stat is the session's id.
    auto child = spawn_on_slave(
        {"sh",
         {"-c", "tty; pwd; echo \"$EXTRA\"; stty size; echo \"$(cut -d' ' -f6 /proc/$$/stat) $$\""},
         {{"EXTRA", "set-for-child"}},
         dir.path()},
        *pair);
    ASSERT_TRUE(child) << child.error();
    // As long as this process holds the slave open the master sees no end, and read_all would use
    // up its ten seconds.
    pair->slave = {};
    const auto text = read_all(pair->master.get(), std::chrono::seconds(10));
    const auto pid = std::to_string((*child)->pid());
    // The terminal turns each newline into \r\n. The pid appears twice because a session leader's
    // session id equals its own pid.
    EXPECT_EQ(text, pair->slave_path + "\r\n" + dir.path().string() +
                        "\r\nset-for-child\r\n30 120\r\n" + pid + " " + pid + "\r\n");
    (*child)->reap();
}

TEST(Pty, KillingTheSessionEndsEveryProcessGroupInIt) {
    auto pair = open_pty({30, 120});
    ASSERT_TRUE(pair);
    // Job control puts each background job in a process group of its own.
    auto child = spawn_on_slave(
        {"sh", {"-ic", "sleep 300 & sleep 300 & echo ready; wait"}, {{"PS1", ""}}, std::nullopt},
        *pair);
    ASSERT_TRUE(child);
    const pid_t leader = (*child)->pid();
    // The slave stays open here, so this reads for the full 1.5 seconds, which also gives the jobs
    // time to start.
    const auto text = read_all(pair->master.get(), std::chrono::milliseconds(1500));
    EXPECT_NE(text.find("ready"), std::string::npos) << text;
    // More than one group shows that a signal to the shell's group alone would not reach
    // everything.
    EXPECT_GE(live_process_groups_of_session(leader).size(), 2u);
    (*child)->kill_session();
    EXPECT_TRUE(live_process_groups_of_session(leader).empty());
    (*child)->reap();
}

TEST(Pty, AProgramThatCannotStartIsAnError) {
    auto pair = open_pty({30, 120});
    ASSERT_TRUE(pair);
    // Both failures come back from the call itself: first a missing program, then a known program
    // with a missing directory, tried on the same terminal.
    EXPECT_FALSE(spawn_on_slave({"no-such-program-here", {}, {}, std::nullopt}, *pair));
    EXPECT_FALSE(spawn_on_slave({"sh", {}, {}, std::filesystem::path("/no/such/dir")}, *pair));
}

} // namespace
} // namespace tarn::platform::pty
