/*
 * Tests run_in_worker, which keeps a confined worker under a place's name and runs one program
 * after another in it. Most cases go through run_script, where the same place, folder and grants
 * find the same worker again, and changed grants or a swapped folder lead to a new one. Reuse is
 * judged from inside by the scripts' output and mount namespace, and from outside by counting
 * bwrap processes. Workers outlive the call that started them, so each case uses a place name of
 * its own.
 */
#include "platform/sandbox/confined_worker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/fs/unique_fd.hpp"
#include "platform/sandbox/landlock_helper.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where a user's files are: not below /tmp, which the namespace replaces.
constexpr const char* kPlace = "/var/tmp";

// Grants what a shell needs to start, plus reading one folder. Callers add wider or writable
// grants to the copy they get back.
Confinement system_reads(const fs::path& folder) {
    Confinement confinement;
    for (const char* system : {"/usr", "/bin", "/lib", "/lib64", "/etc", "/proc"}) {
        confinement.grants.push_back({system, Access::Read});
    }
    confinement.grants.push_back({"/dev/null", Access::ReadWrite});
    confinement.grants.push_back({folder, Access::Read});
    return confinement;
}

platform::fs::UniqueFd open_folder(const fs::path& folder) {
    // The descriptor stays with the folder it was opened on, even if the path is later renamed or
    // taken by another folder.
    return platform::fs::UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

struct Ran {
    std::string output;
    std::string error;
};

// The launch is prepared afresh on every call, so a worker is found again by equal contents and
// not by being handed the same launch object. The root is the folder the place stands for; the
// other folder is just where the script starts.
Ran run_script(const std::string& place, const fs::path& root, const Confinement& confinement,
               const fs::path& folder, const std::string& script) {
    auto launch = prepare_confined_launch(confinement, std::nullopt);
    EXPECT_TRUE(launch) << launch.error();
    const auto place_folder = open_folder(root);
    const auto start = open_folder(folder);
    const auto ran = run_in_worker(place, place_folder.get(), *launch, "/bin/sh", {"-c", script},
                                   start.get(), 10s, nullptr);
    // The checks here are EXPECT because gtest's ASSERT macros need a function that returns void.
    // After an error or a timeout the caller gets empty strings, which then fail its own
    // comparison.
    EXPECT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran && *ran) << "timed out";
    if (!ran || !*ran) {
        return {};
    }
    EXPECT_EQ((*ran)->exit_code, 0) << (*ran)->standard_error;
    return {(*ran)->standard_output, (*ran)->standard_error};
}

std::size_t namespaces_running() {
    // Looking only at this process's descendants keeps the host's other bwrap processes out of the
    // count. Workers of earlier cases may still be in it, so callers compare two counts instead of
    // expecting a fixed number.
    const auto pids = testing::descendants_of(::getpid());
    return static_cast<std::size_t>(std::count_if(pids.begin(), pids.end(), [](pid_t pid) {
        const auto program = testing::process_executable(pid);
        return program && program->filename() == "bwrap";
    }));
}

// Writes `words` on the standard error of each kept worker now running a program; answers how many
// it reached.
int write_on_running_workers_error(const std::string& words) {
    int reached = 0;
    for (const pid_t pid : testing::descendants_of(::getpid())) {
        // A helper process with descendants is running a program at this moment; an idle worker
        // kept from another case has none and is passed over.
        const auto program = testing::process_executable(pid);
        if (program && program->filename() == kLandlockHelperName &&
            !testing::descendants_of(pid).empty()) {
            // Opening this path leads to whatever the worker has as its standard error, so the
            // words arrive there without the running program having any part in it.
            testing::write_file("/proc/" + std::to_string(pid) + "/fd/2", words);
            ++reached;
        }
    }
    return reached;
}

// Each run of a kept worker is confined as a single start is, in the folder it was asked for,
// and all of them share the one namespace made for the first.
TEST(ConfinedLaunch, AKeptWorkerConfinesEveryRunInOneNamespace) {
    if (!confinement_layers().mount_namespace || !confinement_layers().landlock) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace with the helper here";
    }
    const testing::TempDir top("tarn-worker", kPlace);
    const fs::path folder = fs::canonical(top.path());
    fs::create_directories(folder / "root" / "inner");
    fs::create_directories(folder / "keys");
    testing::write_file(folder / "keys" / "key", "key\n");
    Confinement confinement = system_reads(folder / "root");
    confinement.grants.push_back({folder, Access::Read});
    confinement.withheld.push_back(folder / "keys");
    const testing::ScopedEnv planted{{"PLANTED_SERVICE_TOKEN", "t0ken"},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere"}};
    // The namespace link goes to standard error, apart from the rest, so the two runs can be
    // compared on it while their standard output differs in the folder printed by pwd.
    const std::string script = "pwd\n"
                               "touch made 2>/dev/null || echo touch refused\n"
                               "ls -A " + (folder / "keys").string() + " | wc -l\n"
                               "kill -0 " +
                               std::to_string(::getpid()) +
                               " 2>/dev/null || echo signal refused\n"
                               "echo \"bus=${DBUS_SESSION_BUS_ADDRESS-} "
                               "token=${PLANTED_SERVICE_TOKEN-}\"\n"
                               "readlink /proc/self/ns/mnt >&2\n";
    const std::string place = "every-run";
    const auto first = run_script(place, folder / "root", confinement, folder / "root", script);
    // Only the starting folder differs from the first run; place, root and grants are the same, so
    // the worker must be kept.
    const auto second =
        run_script(place, folder / "root", confinement, folder / "root" / "inner", script);
    const std::string rest = "touch refused\n0\nsignal refused\nbus= token=\n";
    EXPECT_EQ(first.output, (folder / "root").string() + "\n" + rest);
    EXPECT_EQ(second.output, (folder / "root" / "inner").string() + "\n" + rest);
    // Two empty strings would also be equal, so the next check needs this one to mean anything.
    EXPECT_FALSE(first.error.empty());
    EXPECT_EQ(first.error, second.error);
    // The namespace must also differ from the test's own, or a script run with no namespace at all
    // would pass.
    EXPECT_NE(first.error, fs::read_symlink("/proc/self/ns/mnt").string() + "\n");
}

// A place's worker goes once its grants change or its name leads to another folder.
TEST(ConfinedLaunch, AKeptWorkerIsReplacedWhenItsGrantsOrFolderChange) {
    if (!confinement_layers().mount_namespace || !confinement_layers().landlock) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace with the helper here";
    }
    const testing::TempDir top("tarn-worker", kPlace);
    const fs::path folder = fs::canonical(top.path());
    const fs::path root = folder / "root";
    fs::create_directories(root);
    testing::write_file(root / "name", "first\n");
    testing::write_file(folder / "outside.txt", "outside\n");
    const std::string place = "replaced";
    const std::string script = "cat name; cat ../outside.txt 2>/dev/null || echo hidden\n";
    // With only root granted, the file one level up stays out of reach, so the script falls back
    // to "hidden".
    EXPECT_EQ(run_script(place, root, system_reads(root), root, script).output, "first\nhidden\n");
    // Taken once the first worker is up. Two equal counts later mean that each new worker took the
    // place of the old one and did not join it.
    const auto running = namespaces_running();

    Confinement wider = system_reads(root);
    wider.grants.push_back({folder, Access::Read});
    EXPECT_EQ(run_script(place, root, wider, root, script).output, "first\noutside\n");
    EXPECT_EQ(namespaces_running(), running);

    // Path, place and grants stay the same as text; what changes is the folder behind the name. A
    // worker kept by comparing paths alone would still print "first".
    fs::rename(root, folder / "old");
    fs::create_directories(root);
    testing::write_file(root / "name", "second\n");
    EXPECT_EQ(run_script(place, root, wider, root, script).output, "second\noutside\n");
    EXPECT_EQ(namespaces_running(), running);
}

// A run gets all its program wrote, the last of it too, and a run ended once its reader has read
// enough leaves none of it to the worker's next.
TEST(ConfinedLaunch, AKeptWorkerGivesEachRunAllItsOutputAndNoMore) {
    if (!confinement_layers().mount_namespace || !confinement_layers().landlock) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace with the helper here";
    }
    const testing::TempDir top("tarn-worker", kPlace);
    const fs::path root = fs::canonical(top.path());
    const std::string place = "ended";
    std::string lines;
    // "x\n" is 2 bytes, so 150000 lines make the 300000 bytes that head lets through, cut exactly
    // at a line's end. That is more than a Linux pipe holds by default, so the output has to be
    // read while the program writes.
    for (int line = 0; line < 150000; ++line) {
        lines += "x\n";
    }
    // Losing the last piece would be a matter of timing, so the same worker is asked several
    // times.
    for (int run = 0; run < 5; ++run) {
        EXPECT_EQ(
            run_script(place, root, system_reads(root), root, "yes x | head -c 300000").output,
            lines);
    }
    const auto running = namespaces_running();

    auto launch = prepare_confined_launch(system_reads(root), std::nullopt);
    ASSERT_TRUE(launch) << launch.error();
    const auto folder = open_folder(root);
    // The second closes its standard error first: it still runs until it is ended.
    for (const std::string endless :
         {"while :; do echo endless; done", "exec 2>&-; while :; do echo endless; done"}) {
        std::string read;
        const auto ended = run_in_worker(place, folder.get(), *launch, "/bin/sh", {"-c", endless},
                                         folder.get(), 10s, [&](std::string_view piece) {
                                             read += piece;
                                             // Returning false ends the run. A line of "endless"
                                             // is 8 bytes, so this happens once at least 512 lines
                                             // have been read.
                                             return read.size() < 4096;
                                         });
        ASSERT_TRUE(ended && *ended) << endless << ": " << (ended ? "timed out" : ended.error());
        // Tells a run ended by its reader from one whose program exited by itself.
        EXPECT_TRUE((*ended)->stopped_early) << endless;
        EXPECT_TRUE(read.starts_with("endless\n")) << endless << ": " << read.substr(0, 64);

        // Place, folder and grants match the ended run, so this goes to the same worker, where any
        // leftover "endless" would show up ahead of "next".
        EXPECT_EQ(run_script(place, root, system_reads(root), root, "echo next").output, "next\n")
            << endless;
    }
    // No ended run may leave an additional namespace behind.
    EXPECT_EQ(namespaces_running(), running);
}

// What reaches a kept worker's own standard error while it runs a program is none of the
// program's output.
TEST(ConfinedLaunch, AKeptWorkersOwnStandardErrorIsNoneOfARunsOutput) {
    if (!confinement_layers().mount_namespace || !confinement_layers().landlock) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace with the helper here";
    }
    const testing::TempDir top("tarn-worker", kPlace);
    const fs::path root = fs::canonical(top.path());
    const fs::path gate = root / "gate";
    // Opening a fifo for reading blocks until someone opens it for writing. This holds the program
    // between its two lines for as long as the test needs.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    auto launch = prepare_confined_launch(system_reads(root), std::nullopt);
    ASSERT_TRUE(launch) << launch.error();
    const auto folder = open_folder(root);
    std::string read;
    int reached = 0;
    // The program waits at the gate until the worker's standard error has had its words.
    const auto ran =
        run_in_worker("own-error", folder.get(), *launch, "/bin/sh",
                      {"-c", "echo first; read line < gate; echo second"}, folder.get(), 10s,
                      [&](std::string_view piece) {
                          read += piece;
                          // Compared with everything read so far, so it holds once, even if the
                          // first line arrives in pieces. The words are written before the gate
                          // opens, while the program is certain to be still running.
                          if (read == "first\n") {
                              reached = write_on_running_workers_error("the worker's own words\n");
                              testing::write_file(gate, "open\n");
                          }
                          return true;
                      });
    ASSERT_TRUE(ran && *ran) << (ran ? "timed out" : ran.error());
    // Without this the case would also pass when no worker was found and nothing had been written.
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(read, "first\nsecond\n");
    EXPECT_EQ((*ran)->exit_code, 0) << (*ran)->standard_error;
}

// A writable grant is bound by the folder its name led to when the worker started; once another
// folder takes that name, the next run gets a worker that binds the new one.
TEST(ConfinedLaunch, AKeptWorkerIsReplacedWhenAFolderItBindsIsSwapped) {
    if (!confinement_layers().mount_namespace || !confinement_layers().landlock) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace with the helper here";
    }
    const testing::TempDir top("tarn-worker", kPlace);
    const fs::path folder = fs::canonical(top.path());
    const fs::path root = folder / "root";
    const fs::path notes = folder / "notes";
    fs::create_directories(root);
    testing::write_file(notes / "name", "first\n");
    Confinement confinement = system_reads(root);
    confinement.grants.push_back({notes, Access::ReadWrite});
    const std::string place = "bound";
    const std::string script = "cat " + (notes / "name").string() + "\n";
    EXPECT_EQ(run_script(place, root, confinement, root, script).output, "first\n");

    // The grant still reads the same, but a bind mount follows the folder and not its name. A
    // worker kept from before would go on showing the renamed folder and print "first".
    fs::rename(notes, folder / "old-notes");
    testing::write_file(notes / "name", "second\n");
    EXPECT_EQ(run_script(place, root, confinement, root, script).output, "second\n");
}

} // namespace
} // namespace tarn::platform::sandbox
