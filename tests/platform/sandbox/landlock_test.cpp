/*
 * Runs real programs and system calls under Landlock rules and judges them by exit code, error
 * number and what is left on disk. The tests share a temporary tree and a baseline confinement
 * over it, which most of them copy and widen or narrow before a ruleset is built from it. The
 * rules then take hold through run_confined or, in one test, directly in a forked child. The test
 * process itself stays unconfined, so its checks on disk see places the confined side could not
 * reach.
 */
#include "platform/sandbox/landlock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/run_program.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::sandbox {
namespace {

namespace fs = std::filesystem;
using process::HostCommand;
using process::Streams;

// A shell line run by a program confined to `confinement`; answers its exit code.
int confined_exit(const Confinement& confinement, const std::string& line) {
    // Built anew for each line, so a call sees the tree as the earlier calls left it.
    auto ruleset = LandlockRuleset::build(confinement);
    EXPECT_TRUE(ruleset) << ruleset.error();
    std::optional<int> exit_code;
    // A Landlock restriction is inherited across fork and exec, so the shell and whatever it
    // starts are held by the rules too. The callback stores its result by reference, and it is
    // read only after run_confined returns.
    const auto confined = run_confined(*ruleset, [&] {
        const auto ran = process::run_program(
            HostCommand{.program = "sh", .arguments = {"-c", line}, .streams = Streams::Capture});
        if (ran) {
            exit_code = ran->exit_code;
        }
    });
    EXPECT_TRUE(confined) << confined.error();
    // An exited program reports 0 to 255, so -1 cannot be mistaken for the 0, 1 or 2 that the
    // tables expect when the program could not be run.
    return exit_code.value_or(-1);
}

// Gives each test a tree of its own, since gtest makes a new fixture object per test: "read" is
// readable apart from "read/secret", "write" takes both reads and writes, and "outside" has no
// grant.
class LandlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below can rely on
        // some Landlock support and check only for newer abilities.
        if (landlock_abi() == 0) {
            GTEST_SKIP() << "this kernel has no Landlock";
        }
        fs::create_directories(root.path() / "read" / "secret");
        fs::create_directories(root.path() / "write");
        fs::create_directories(root.path() / "outside");
        testing::write_file(root.path() / "read" / "plain.txt", "plain\n");
        testing::write_file(root.path() / "read" / "secret" / "key", "KEY\n");
        testing::write_file(root.path() / "outside" / "other.txt", "other\n");
    }

    Confinement confinement() const {
        // The system folders let sh, cat and their libraries load under the rules. The result is
        // returned by value, so a test can add to its copy without touching the baseline.
        return {.grants = {{"/usr", Access::Read},
                           {"/bin", Access::Read},
                           {"/lib", Access::Read},
                           {"/lib64", Access::Read},
                           {"/etc", Access::Read},
                           {"/dev/null", Access::ReadWrite},
                           {root.path() / "read", Access::Read},
                           {root.path() / "write", Access::ReadWrite}},
                .withheld = {root.path() / "read" / "secret"}};
    }

    // The shell lines put this path between single quotes, so it must not contain one itself.
    std::string at(const std::string& name) const { return (root.path() / name).string(); }

    testing::TempDir root{"tarn-landlock"};
};

TEST_F(LandlockTest, ReachesOnlyWhatWasGranted) {
    struct Case {
        std::string line;
        int exit_code;
    };
    // The code is that of whichever tool fails: cat and mv exit with 1, ls with 2 for an argument
    // it cannot read, and sh is expected to give 2 for a redirection it cannot open. In the link
    // case ln succeeds, as "write" takes new entries; cat then fails because Landlock judges the
    // file reached, not the link's own place.
    const std::vector<Case> cases = {
        {"cat '" + at("read/plain.txt") + "'", 0},
        {"cat '" + at("read/secret/key") + "'", 1},
        {"cat '" + at("outside/other.txt") + "'", 1},
        {"ls '" + at("outside") + "'", 2},
        {"echo new > '" + at("write/new.txt") + "' && cat '" + at("write/new.txt") + "'", 0},
        {"echo new > '" + at("read/new.txt") + "'", 2},
        {"echo new > '" + at("outside/new.txt") + "'", 2},
        {"mv '" + at("read/plain.txt") + "' '" + at("write/") + "'", 1},
        {"ln -s '" + at("read/secret") + "' '" + at("write/link") + "' && cat '" +
             at("write/link/key") + "'",
         1},
        {"echo quiet > /dev/null", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(confined_exit(confinement(), c.line), c.exit_code) << c.line;
    }
    EXPECT_FALSE(fs::exists(root.path() / "read" / "new.txt"));
    EXPECT_FALSE(fs::exists(root.path() / "outside" / "new.txt"));
    // Taking an entry out of "read" needs a right there that the grant lacks, so the original must
    // survive the mv whatever happened in "write".
    EXPECT_TRUE(fs::exists(root.path() / "read" / "plain.txt"));
    // The caller itself stays free.
    EXPECT_EQ(testing::read_file(root.path() / "outside" / "other.txt"), "other\n");
}

TEST_F(LandlockTest, AGrantThatLeadsIntoAWithheldPlaceGrantsNothing) {
    fs::create_symlink(root.path() / "read" / "secret", root.path() / "via-link");
    auto narrowed = confinement();
    // The link lies outside the baseline grants and leads to the withheld folder, so this grant
    // names the same place by a second path. The key must stay unreadable by it.
    narrowed.grants.push_back({root.path() / "via-link", Access::ReadWrite});
    EXPECT_EQ(confined_exit(narrowed, "cat '" + at("via-link/key") + "'"), 1);
}

TEST_F(LandlockTest, AGrantAboveAWithheldPlaceKeepsItsOtherEntries) {
    auto wide = confinement();
    // Landlock rules only add rights, and a rule on a folder covers all below it, so "read/secret"
    // cannot be subtracted from a rule on the root. The grant has to be split among the other
    // entries: "outside" becomes readable here, though the baseline refuses it, while the key
    // stays shut.
    wide.grants.push_back({root.path(), Access::Read});
    EXPECT_EQ(confined_exit(wide, "cat '" + at("outside/other.txt") + "'"), 0);
    EXPECT_EQ(confined_exit(wide, "cat '" + at("read/plain.txt") + "'"), 0);
    EXPECT_NE(confined_exit(wide, "cat '" + at("read/secret/key") + "'"), 0);
}

TEST_F(LandlockTest, ALinkBackUpTheTreeIsNarrowedOnce) {
    // The link makes a loop, read/up/read/up and so on, which a walk that followed links while
    // splitting the grant would never leave. The kernel resolves read/up/read/plain.txt to
    // read/plain.txt, so the ordinary entry's rights still apply through the loop.
    fs::create_directory_symlink(root.path(), root.path() / "read" / "up");
    auto wide = confinement();
    wide.grants.push_back({root.path(), Access::Read});
    EXPECT_EQ(confined_exit(wide, "cat '" + at("read/up/read/plain.txt") + "'"), 0);
    EXPECT_NE(confined_exit(wide, "cat '" + at("read/up/read/secret/key") + "'"), 0);
}

TEST_F(LandlockTest, AppliesInAChildBetweenForkAndExec) {
    auto ruleset = LandlockRuleset::build(confinement());
    ASSERT_TRUE(ruleset) << ruleset.error();
    // The ruleset and this string are made before the fork, so the child does not have to build
    // them between fork and exec.
    const std::string secret = at("read/secret/key");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A forked child has just the one thread, so restricting the calling thread confines the
        // whole process, and exec carries the restriction over to cat.
        if (ruleset->restrict_calling_thread() != 0) {
            ::_exit(99);
        }
        // Opened after the rules apply, which works because /dev/null is granted for writing; it
        // keeps cat's error message out of the test output.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execl("/bin/cat", "cat", secret.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1 is cat's own failure to open the key. 99 would mean the rules were not applied, and 98
    // that cat never started.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(LandlockTest, AReadOnlyFileCannotBeTruncatedAWritableOneCan) {
    // Landlock handles truncation from ABI 3 on; with an older one the refusals expected below
    // would not come.
    if (landlock_abi() < 3) {
        GTEST_SKIP() << "this kernel's Landlock does not handle truncation";
    }
    // One file for each way of cutting, so that each size of 0 at the end has its own cause.
    testing::write_file(root.path() / "write" / "log.txt", "log\n");
    testing::write_file(root.path() / "write" / "opened.txt", "opened\n");
    auto ruleset = LandlockRuleset::build(confinement());
    ASSERT_TRUE(ruleset) << ruleset.error();
    // What each way of cutting a file answers: 0, or the error number.
    const auto cut = [](const std::string& path) {
        return ::truncate(path.c_str(), 0) == 0 ? 0 : errno;
    };
    const auto open_cut = [](const std::string& path) {
        // O_TRUNC cuts the file even though the descriptor is read-only, so this tests truncation
        // apart from opening for writing.
        const int fd = ::open(path.c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        ::close(fd);
        return 0;
    };
    std::vector<int> answers;
    const auto confined = run_confined(*ruleset, [&] {
        // A braced list is evaluated from left to right, so the answers keep this order: two for
        // the read-only file, then two for the writable ones.
        answers = {cut(at("read/plain.txt")), open_cut(at("read/plain.txt")),
                   cut(at("write/log.txt")), open_cut(at("write/opened.txt"))};
    });

    ASSERT_TRUE(confined) << confined.error();
    EXPECT_EQ(answers, (std::vector<int>{EACCES, EACCES, 0, 0}));
    EXPECT_EQ(testing::read_file(root.path() / "read" / "plain.txt"), "plain\n");
    EXPECT_EQ(fs::file_size(root.path() / "write" / "log.txt"), 0U);
    EXPECT_EQ(fs::file_size(root.path() / "write" / "opened.txt"), 0U);
}

TEST_F(LandlockTest, APlaceThatDoesNotExistYetIsKeptAsIfItDid) {
    fs::create_directories(root.path() / "write" / "config");
    testing::write_file(root.path() / "write" / "config" / "kept.txt", "kept\n");
    testing::write_file(root.path() / "write" / "plain.txt", "plain\n");
    auto kept = confinement();
    // None of these three places exists, and a Landlock rule needs an existing file or folder to
    // attach to. They can only be kept by refusing new entries in the folder that would hold them,
    // here "write" and "write/config", which is why the unrelated new.txt is refused as well.
    kept.withheld.push_back(root.path() / "write" / "keys");
    kept.read_only.push_back(root.path() / "write" / ".profile");
    kept.read_only.push_back(root.path() / "write" / "config" / "autostart");
    struct Case {
        std::string line;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"mkdir '" + at("write/keys") + "'", 1},
        {"echo planted > '" + at("write/.profile") + "'", 2},
        {"mkdir '" + at("write/config/autostart") + "'", 1},
        // The folders on the way take nothing new; their entries keep their rights.
        {"echo new > '" + at("write/new.txt") + "'", 2},
        {"echo more >> '" + at("write/plain.txt") + "'", 0},
        {"echo more >> '" + at("write/config/kept.txt") + "'", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(confined_exit(kept, c.line), c.exit_code) << c.line;
    }
    for (const char* never :
         {"write/keys", "write/.profile", "write/config/autostart", "write/new.txt"}) {
        EXPECT_FALSE(fs::exists(root.path() / never)) << never;
    }
    // The one appended line shows that the write to an existing entry really went through, beyond
    // the exit code.
    EXPECT_EQ(testing::read_file(root.path() / "write" / "config" / "kept.txt"), "kept\nmore\n");
}

TEST_F(LandlockTest, AReadOnlyPlaceInsideAWriteGrantIsReadNotWritten) {
    fs::create_directories(root.path() / "write" / "fish");
    testing::write_file(root.path() / "write" / ".bashrc", "# rc\n");
    testing::write_file(root.path() / "write" / "fish" / "config.fish", "# fish\n");
    auto kept = confinement();
    kept.read_only.push_back(root.path() / "write" / ".bashrc");
    kept.read_only.push_back(root.path() / "write" / "fish");
    EXPECT_EQ(confined_exit(kept, "cat '" + at("write/.bashrc") + "' && ls '" + at("write") + "'"),
              0);
    // Appending is refused both for a file listed by itself and for one below a listed folder.
    EXPECT_NE(confined_exit(kept, "echo planted >> '" + at("write/.bashrc") + "'"), 0);
    EXPECT_NE(confined_exit(kept, "echo planted >> '" + at("write/fish/config.fish") + "'"), 0);
    // Landlock checks removal on the parent folder, so guarding .bashrc means that "write" itself
    // must not pass on the right to remove it.
    EXPECT_NE(confined_exit(kept, "rm '" + at("write/.bashrc") + "'"), 0);
    EXPECT_EQ(testing::read_file(root.path() / "write" / ".bashrc"), "# rc\n");
    EXPECT_EQ(testing::read_file(root.path() / "write" / "fish" / "config.fish"), "# fish\n");
    // A grant given inside it was meant to write there.
    kept.grants.push_back({root.path() / "write" / "fish", Access::ReadWrite});
    // The folder is now both listed read-only and granted for writing under the same path, and the
    // grant wins.
    EXPECT_EQ(confined_exit(kept, "echo ok >> '" + at("write/fish/config.fish") + "'"), 0);
}

TEST_F(LandlockTest, ALinkGrantsNothingWhereverItLeads) {
    // A tree apart from the root, so no grant on the root or its folders covers the target by
    // itself.
    testing::TempDir elsewhere{"tarn-landlock-elsewhere"};
    testing::write_file(elsewhere.path() / "far.txt", "far\n");
    fs::create_directory_symlink(elsewhere.path(), root.path() / "linked");
    fs::create_directory_symlink(elsewhere.path(), root.path() / "read" / "away");
    auto linked = confinement();
    linked.grants.push_back({root.path() / "linked", Access::ReadWrite});
    EXPECT_NE(confined_exit(linked, "cat '" + at("linked/far.txt") + "'"), 0);
    // An entry of a narrowed grant is granted as the entry it is, never as its link's target.
    auto wide = confinement();
    wide.grants.push_back({root.path(), Access::Read});
    EXPECT_NE(confined_exit(wide, "cat '" + at("read/away/far.txt") + "'"), 0);
    // Shows that the wide grant still works for ordinary entries, so the refusal above comes from
    // the link.
    EXPECT_EQ(confined_exit(wide, "cat '" + at("read/plain.txt") + "'"), 0);
}

TEST_F(LandlockTest, AConfinedProgramNeitherSignalsNorReachesAbstractSocketsOutside) {
    if (!landlock_has_scopes()) {
        GTEST_SKIP() << "this kernel's Landlock has no scopes";
    }
    // Forked before any rules exist, so it lies outside the confined domain, and the signal scope
    // must shield it. It only waits to be killed.
    const pid_t outsider = ::fork();
    ASSERT_GE(outsider, 0);
    if (outsider == 0) {
        ::pause();
        ::_exit(0);
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "tarn-landlock-" + std::to_string(::getpid());
    // The first byte of sun_path stays zero, which marks the name as abstract: it has no file, so
    // the file rules say nothing about it.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // For abstract names the length decides where the name ends. With process number 1234 the name
    // has 18 bytes, so the length is the offset of sun_path plus 19.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Nothing accepts: a connect succeeds once it is queued, and only the unconfined attempt
    // should get that far.
    ASSERT_EQ(::listen(listener, 1), 0);
    // What signalling the outsider and connecting to the socket answer: 0, or the error number.
    const auto attempts = [&] {
        // Signal 0 checks the permission and sends nothing, so the outsider survives each attempt.
        const int signalled = ::kill(outsider, 0) == 0 ? 0 : errno;
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int connected =
            ::connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : errno;
        ::close(client);
        return std::vector<int>{signalled, connected};
    };
    // Taken without rules as a baseline: unless both answers are 0 here, an EPERM later could have
    // another cause.
    const auto free_answers = attempts();
    auto ruleset = LandlockRuleset::build(confinement());
    ASSERT_TRUE(ruleset) << ruleset.error();
    // The scopes alone leave files as they are.
    auto scopes = LandlockRuleset::build_scopes();
    ASSERT_TRUE(scopes) << scopes.error();
    std::vector<std::vector<int>> confined_answers;
    for (const LandlockRuleset* rules : {&*ruleset, &*scopes}) {
        const auto confined = run_confined(*rules, [&] {
            auto answers = attempts();
            const int file = ::open(at("outside/other.txt").c_str(), O_RDONLY | O_CLOEXEC);
            answers.push_back(file >= 0 ? 0 : errno);
            if (file >= 0) {
                ::close(file);
            }
            confined_answers.push_back(std::move(answers));
        });
        EXPECT_TRUE(confined) << confined.error();
    }
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
    ::close(listener);

    EXPECT_EQ(free_answers, (std::vector<int>{0, 0}));
    // The third answer tells the rulesets apart: the full one refuses the ungranted file, the
    // scopes alone let it open. As the scopes run second, their 0 also shows that the first
    // ruleset did not linger.
    EXPECT_EQ(confined_answers,
              (std::vector<std::vector<int>>{{EPERM, EPERM, EACCES}, {EPERM, EPERM, 0}}));
}

} // namespace
} // namespace tarn::platform::sandbox
