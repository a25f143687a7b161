#include "platform/sandbox/mount_namespace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process/passed_file.hpp"
#include "platform/process/program_path.hpp"
#include "platform/process/run_program.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "support/dbus_daemon.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/swap_race.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::sandbox {
namespace {

namespace fs = std::filesystem;

// Where a user's files are: not below /tmp, which the namespace replaces.
constexpr const char* kPlace = "/var/tmp";

// The namespace alone, without the Landlock layer inside it: what it holds on a kernel without
// Landlock, and beneath the rules where there is.
class MountNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!confinement_layers().mount_namespace) {
            GTEST_SKIP() << "bubblewrap cannot make a namespace here";
        }
        folder_ = fs::canonical(top_.path());
    }

    // What `script` prints, run by sh in `folder_` behind the namespace's words.
    std::string run(const Confinement& confinement, const std::string& script) const {
        // These confinements replace no file, so the folders' descriptors come first.
        const auto prefix = mount_namespace_words(*process::find_program("bwrap"), confinement,
                                                  {}, process::kFirstPassedDescriptor);
        const auto& words = prefix.words;
        process::HostCommand command{
            words.front(), {words.begin() + 1, words.end()}, process::Streams::Capture, folder_};
        command.arguments.insert(command.arguments.end(), {"sh", "-c", script});
        for (const auto& folder : prefix.folders) {
            command.passed_descriptors.push_back(folder.get());
        }
        const auto ran = process::run_program(command);
        EXPECT_TRUE(ran) << ran.error();
        return ran ? ran->standard_output + ran->standard_error : "";
    }

    const testing::TempDir top_{"tarn-namespace", kPlace};
    fs::path folder_;
};

TEST_F(MountNamespace, AWithheldFolderIsEmptyAndTakesNoWritesWhereverItLies) {
    // One in the read-only rest of the tree, one inside a writable grant.
    const fs::path outside = folder_ / "keys";
    const fs::path inside = folder_ / "root" / "secrets";
    for (const auto& withheld : {outside, inside}) {
        testing::write_file(withheld / "key", "key\n");
    }
    const Confinement confinement{{{folder_ / "root", Access::ReadWrite}}, {outside, inside}};

    const std::string script = "for place in keys root/secrets; do\n"
                               "  echo \"$place: $(ls -A $place | wc -l)\"\n"
                               "  touch $place/planted 2>/dev/null || echo \"$place refused\"\n"
                               "  mkdir $place/made 2>/dev/null || echo \"$place refused\"\n"
                               "done\n"
                               "echo made > root/made && cat root/made\n";
    EXPECT_EQ(run(confinement, script), "keys: 0\nkeys refused\nkeys refused\n"
                                        "root/secrets: 0\nroot/secrets refused\n"
                                        "root/secrets refused\nmade\n");
    for (const auto& withheld : {outside, inside}) {
        EXPECT_EQ(testing::read_file(withheld / "key"), "key\n");
        EXPECT_FALSE(fs::exists(withheld / "planted"));
    }
}

// A real bus listens on the session bus address, the runtime folder's bus and the service
// manager's socket, and on one socket nothing names: only that one answers from inside.
TEST_F(MountNamespace, TheSessionBusAndServiceManagerAreOutOfReach) {
    const std::vector<std::pair<std::string, fs::path>> sockets = {
        {"session", folder_ / "session" / "bus"},
        {"runtime", folder_ / "run" / "bus"},
        {"manager", folder_ / "run" / "systemd" / "private"},
        {"unnamed", folder_ / "other" / "bus"}};
    std::string listen;
    std::string script;
    for (const auto& [name, socket] : sockets) {
        fs::create_directories(socket.parent_path());
        listen += "<listen>unix:path=" + socket.string() + "</listen>";
        script += "dbus-send --bus=unix:path=" + socket.string() +
                  " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                  "org.freedesktop.DBus.GetId >/dev/null 2>&1 && echo " +
                  name + " answers || echo " + name + " out of reach\n";
    }
    const fs::path config = folder_ / "bus.conf";
    testing::write_file(config, "<busconfig><type>session</type>" + listen +
                                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                    "</policy></busconfig>");
    auto bus = testing::start_dbus_daemon("--config-file=" + config.string(),
                                          testing::current_environment());
    ASSERT_TRUE(bus) << bus.error();
    const testing::ScopedEnv session{
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sockets[0].second.string() + ",guid=0"},
        {"XDG_RUNTIME_DIR", (folder_ / "run").string()}};

    EXPECT_EQ(
        run({}, script),
        "session out of reach\nruntime out of reach\nmanager out of reach\nunnamed answers\n");
}

// While programs start again and again, their writable grant is exchanged with a link to a
// folder of planted files in /tmp, which the namespace shows only where it binds it. A start
// that met the link binds nothing in its place: no program reads or changes a planted file.
TEST_F(MountNamespace, AGrantSwappedForALinkWhileTheProgramStartsNeverEscapes) {
    const fs::path ws = folder_ / "ws";
    testing::write_file(ws / "shared.py", "inside = value\n");
    const testing::PlantedOutside outside;
    const Confinement confinement{{{ws, Access::ReadWrite}}, {}, {}};
    const std::string script = "cat " + outside.path().string() + "/*.py 2>&1; touch " +
                               outside.path().string() + "/made 2>/dev/null; cat " +
                               (ws / "shared.py").string() + " 2>&1; echo ran";
    const auto tally = testing::race_folder_swap(ws, outside, 700, [&] {
        return std::optional(run(confinement, script));
    });
    EXPECT_GT(tally.swaps, 0);
    EXPECT_EQ(tally.escapes, 0) << "of " << tally.answers << " starts";
    EXPECT_FALSE(tally.outside_changed);
}

} // namespace
} // namespace tarn::platform::sandbox
