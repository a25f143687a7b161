/*
 * Runs real shell scripts under bubblewrap and compares their output with what the grants should
 * allow. A case builds a folder tree, describes it in a Confinement, has prepare_confined_launch
 * turn that into a launch, lets wrap change a HostCommand, and runs the command. The scripts print
 * a word where something is refused, so one comparison of the whole output covers what works and
 * what does not. Where confinement_layers says the host cannot make the needed namespace, the case
 * skips itself.
 */
#include "platform/sandbox/confined_launch.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>

#include "platform/fs/unique_fd.hpp"
#include "platform/process/run_program.hpp"
#include "platform/sandbox/confined_worker.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::sandbox {
namespace {

namespace fs = std::filesystem;

// Where a user's files are: not below /tmp, which the namespace replaces.
constexpr const char* kPlace = "/var/tmp";

TEST(ConfinedLaunch, InItsNamespaceOnlyTheGrantsChangeAndTheRestStaysOut) {
    if (!confinement_layers().mount_namespace) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace here";
    }
    const testing::TempDir top("tarn-namespace", kPlace);
    // Resolved first, so that the grants name the real folder even where the way to it passes
    // through a symbolic link.
    const fs::path folder = fs::canonical(top.path());
    fs::create_directories(folder / "root");
    fs::create_directories(folder / "keys");
    testing::write_file(folder / "keys" / "key", "key\n");
    testing::write_file(folder / "outside.txt", "outside\n");
    // A known starting mode, whatever the umask, for the check at the end that chmod 0777 had no
    // effect.
    fs::permissions(folder / "outside.txt", fs::perms(0644));
    Confinement confinement;
    for (const char* system : {"/usr", "/bin", "/lib", "/lib64", "/etc", "/proc"}) {
        confinement.grants.push_back({system, Access::Read});
    }
    confinement.grants.push_back({"/dev/null", Access::ReadWrite});
    // Three nested rules: the folder can be read, root inside it can be written, and keys inside
    // it is withheld. The expected output has the narrower rule win: root/made is written,
    // outside.txt refuses changes, and keys lists 0 entries.
    confinement.grants.push_back({folder, Access::Read});
    confinement.grants.push_back({folder / "root", Access::ReadWrite});
    confinement.withheld.push_back(folder / "keys");
    // Both variables are set in the test's own environment while the launch is prepared and run,
    // so empty values in the output mean they were kept from the script.
    const testing::ScopedEnv planted{{"PLANTED_SERVICE_TOKEN", "t0ken"},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere"}};
    auto launch = prepare_confined_launch(confinement, std::nullopt);
    ASSERT_TRUE(launch) << launch.error();

    // The test's user owns outside.txt, so ordinary permissions would let chmod and touch through;
    // a refusal comes from the confinement. Signal 0 delivers nothing and asks only whether the
    // process can be signalled. The form ${NAME-} expands to nothing when the variable is unset.
    const std::string script = "echo made > root/made && cat root/made\n"
                               "chmod 0777 outside.txt 2>/dev/null || echo chmod refused\n"
                               "touch outside.txt 2>/dev/null || echo touch refused\n"
                               "ls -A keys | wc -l\n"
                               "kill -0 " +
                               std::to_string(::getpid()) +
                               " 2>/dev/null || echo signal refused\n"
                               "echo \"bus=${DBUS_SESSION_BUS_ADDRESS-} "
                               "token=${PLANTED_SERVICE_TOKEN-}\"\n"
                               "ls -A /tmp | wc -l\n";
    process::HostCommand command{"sh", {"-c", script}, process::Streams::Capture, folder};
    launch->wrap(command);
    const auto ran = process::run_program(command);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->standard_output,
              "made\nchmod refused\ntouch refused\n0\nsignal refused\nbus= token=\n0\n")
        << ran->standard_error;
    // Looked at from outside as well, so the result does not rest on the script's word alone.
    EXPECT_EQ(fs::status(folder / "outside.txt").permissions(), fs::perms(0644));
}

TEST(ConfinedLaunch, FromInsideNoCommandLineOrDescriptorShowsTheLayout) {
    if (!confinement_layers().mount_namespace) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace here";
    }
    const testing::TempDir top("tarn-namespace", kPlace);
    const fs::path folder = fs::canonical(top.path());
    // Both folder names are distinctive because the output is searched for them; a common word
    // could turn up in some unrelated command line.
    const fs::path granted = folder / "granted-layout-root";
    const fs::path withheld = folder / "withheld-layout-keys";
    fs::create_directories(granted);
    fs::create_directories(withheld);
    Confinement confinement;
    for (const char* system : {"/usr", "/bin", "/lib", "/lib64", "/etc", "/proc"}) {
        confinement.grants.push_back({system, Access::Read});
    }
    confinement.grants.push_back({granted, Access::ReadWrite});
    confinement.grants.push_back({folder, Access::Read});
    confinement.withheld.push_back(withheld);
    auto launch = prepare_confined_launch(confinement, std::nullopt);
    ASSERT_TRUE(launch) << launch.error();

    // Every process's command line, and whatever the shell's descriptors beyond its standard
    // streams lead to.
    const std::string script = "for p in /proc/[0-9]*; do tr '\\0' ' ' < $p/cmdline; echo; done\n"
                               "for f in /proc/self/fd/*; do case $f in */[012]) continue;; esac; "
                               "cat $f 2>/dev/null | tr '\\0' ' '; done\n"
                               "echo done\n";
    process::HostCommand command{"sh", {"-c", script}, process::Streams::Capture, granted};
    launch->wrap(command);
    const auto ran = process::run_program(command);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran->standard_output.ends_with("done\n")) << ran->standard_error;
    // This option must be in the listing: it shows that bwrap's own command line was among those
    // read, so the absence of the folder names below means something. With --args bwrap reads its
    // options from a descriptor, which is why the script looks through descriptors too.
    EXPECT_NE(ran->standard_output.find("--args"), std::string::npos) << ran->standard_output;
    for (const fs::path& place : {granted, withheld}) {
        EXPECT_EQ(ran->standard_output.find(place.filename().string()), std::string::npos)
            << ran->standard_output;
    }
}

// As rg is confined: the namespace shows the grants and nothing else, to a program started alone
// and to one run by a kept worker.
TEST(ConfinedLaunch, ANamespaceOfTheGrantsAloneShowsNothingElse) {
    if (!confinement_layers().grants_only_namespace) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace of the grants alone here";
    }
    const testing::TempDir top("tarn-namespace", kPlace);
    const fs::path folder = fs::canonical(top.path());
    const fs::path granted = folder / "granted";
    fs::create_directories(granted);
    fs::create_directories(folder / "sibling");
    testing::write_file(granted / "seen.txt", "seen\n");
    Confinement confinement;
    confinement.shows_grants_only = true;
    // Single files are granted here, not the folders around them. That lets the script ask for
    // neighbours that must stay missing: /etc/passwd beside the loader cache and /dev/zero beside
    // /dev/null.
    for (const char* system : {"/usr", "/etc/ld.so.cache", "/dev/null"}) {
        confinement.grants.push_back({system, Access::Read});
    }
    confinement.grants.push_back({granted, Access::Read});
    auto launch = prepare_confined_launch(confinement, std::nullopt);
    ASSERT_TRUE(launch) << launch.error();

    // The loop prints a line only for a path that exists, so nothing may stand between "seen" and
    // "write refused" in the expected output.
    const std::string script = "cat seen.txt\n"
                               "for p in /etc/passwd /proc/self /tmp /dev/zero " +
                               (folder / "sibling").string() +
                               "; do test -e $p && echo shown $p; done\n"
                               "echo more >> seen.txt 2>/dev/null || echo write refused\n";
    const std::string expected = "seen\nwrite refused\n";
    process::HostCommand command{"sh", {"-c", script}, process::Streams::Capture, granted};
    launch->wrap(command);
    const auto alone = process::run_program(command);
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(alone->standard_output, expected) << alone->standard_error;

    // The single start has been checked by now, so a skip here leaves out just the second half,
    // which expects the same output from the same script in a kept worker.
    if (!can_keep_worker(*launch)) {
        GTEST_SKIP() << "no worker can be kept without Landlock";
    }
    // An O_PATH descriptor names the folder without opening it for reading. It serves both as the
    // folder of the place and as the one the script starts in.
    const platform::fs::UniqueFd start(::open(granted.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto kept = run_in_worker(granted.string(), start.get(), *launch, "/bin/sh",
                                    {"-c", script}, start.get(), std::chrono::seconds(10), nullptr);
    // Two layers to unpack: the outer one holds an error if the run failed, the inner one is empty
    // if the time ran out.
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_TRUE(*kept) << "timed out";
    EXPECT_EQ((*kept)->standard_output, expected) << (*kept)->standard_error;
}

TEST(ConfinedLaunch, AWritableGrantOfTheWholeTreeLeavesItWritable) {
    if (!confinement_layers().mount_namespace) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace here";
    }
    const testing::TempDir top("tarn-namespace", kPlace);
    const fs::path file = fs::canonical(top.path()) / "written.txt";
    // With the whole tree granted for writing and nothing withheld, no part of it may end up
    // read-only.
    auto launch = prepare_confined_launch({{{"/", Access::ReadWrite}}, {}}, std::nullopt);
    ASSERT_TRUE(launch) << launch.error();
    // No working folder is given, so the script names its file by an absolute path.
    process::HostCommand command{
        "sh", {"-c", "echo written > " + file.string()}, process::Streams::Capture};
    launch->wrap(command);
    const auto ran = process::run_program(command);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran->success()) << ran->standard_error;
    // Read back outside the namespace, which shows that the write reached the real file and not a
    // private copy.
    EXPECT_EQ(testing::read_file(file), "written\n");
}

} // namespace
} // namespace tarn::platform::sandbox
