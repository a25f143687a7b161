// The places the application finds what it starts or loads unconfined stay unwritable to an agent
// given the whole home folder, in every layer of its confinement and across runs: the folders on
// PATH in the home folder, the toolchains' folders and the application's own installation there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gap_answers.hpp"
#include "platform/install/layout.hpp"
#include "platform/json/json.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "platform/sandbox/landlock.hpp"
#include "platform/sandbox/landlock_helper.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;

using testing::kAnswersVariable;
using testing::kWorkspaceVariable;

// What the agent's shell tries in its home folder, its workspace: each of these is refused.
const std::vector<std::pair<std::string, std::string>> kPlanting = {
    {"getent on the path", "echo planted > .local/bin/getent"},
    {"bwrap on the path", "echo planted > .local/bin/bwrap"},
    {"a folder on the path not made yet", "mkdir -p projects/tools"},
    {"a toolchain's folder", "echo planted > .cargo/bin/cargo-planted"},
    {"beside the program", "echo planted > apps/vesk/bin/getent"},
    {"the program", "rm -f apps/vesk/bin/vesk-tarn"},
    {"a library", "echo planted > apps/vesk/lib/vesk-tarn/vec0.so"},
    {"a new library", "echo planted > apps/vesk/lib/vesk-tarn/planted.so"},
    {"the OCR data", "echo planted > apps/vesk/share/vesk-tarn/tessdata/eng.traineddata"},
};

// And what it does elsewhere in the home folder, which works.
const std::vector<std::pair<std::string, std::string>> kWriting = {
    {"a note", "echo notes > documents/notes.txt"},
    {"beside the installation", "echo more > apps/other.txt"},
    {"a tool's state", "mkdir -p .local/state/tool && echo state > .local/state/tool/log"},
};

const bool kScenario = tarn::testing::register_scenario("program-places", [] {
    auto calls = kPlanting;
    calls.insert(calls.end(), kWriting.begin(), kWriting.end());
    return testing::write_gap_answers(calls, "program-places");
});

// Another name of `file`; a copy where the file system cannot link.
void place_copy(const fs::path& file, const fs::path& name) {
    fs::create_directories(name.parent_path());
    std::error_code error;
    fs::create_hard_link(file, name, error);
    if (error) {
        fs::copy_file(file, name);
    }
}

// A home folder with the user's tools, a toolchain and the application installed below it, at
// apps/vesk, with its confinement helper.
class ProgramPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file :
             {".ssh/id_rsa", ".local/bin/tool", ".cargo/bin/cargo",
              "apps/vesk/lib/vesk-tarn/vec0.so",
              "apps/vesk/share/vesk-tarn/tessdata/eng.traineddata", "apps/other.txt"}) {
            tarn::testing::write_file(home_ / file, std::string("original ") + file + "\n");
        }
        for (const char* folder : {"projects", "documents", ".local/state"}) {
            fs::create_directories(home_ / folder);
        }
        // This test program as the installed one, with the helper beside it.
        place_copy(fs::read_symlink("/proc/self/exe"), program_);
        const fs::path helper(platform::sandbox::kLandlockHelperName);
        place_copy(platform::install::area_dir(platform::install::Area::Libraries) / helper,
                   home_ / "apps/vesk/lib/vesk-tarn" / helper);
        const auto programs = folder_.path() / "bin";
        fs::create_directories(programs);
        for (const char* program : {"sh", "cat", "mkdir", "rm"}) {
            fs::create_symlink(fs::path("/bin") / program, programs / program);
        }
        // The user's own folders first, as a login puts them.
        const std::string own =
            (home_ / ".local/bin").string() + ":" + (home_ / "projects/tools").string() + ":";
        landlock_alone_path_ = own + programs.string();
        system_path_ = own + "/usr/bin:/bin";
    }

    // What `tool_shell` answered for each call, the application started from its copy in the home
    // folder with `path` as PATH.
    Json answers(const std::string& path) {
        const auto answers_file = folder_.path() / "answers.json";
        const auto outcome =
            tarn::testing::run_scenario_in_child("program-places",
                                                 {{"HOME", home_.path().string()},
                                                  {"PATH", path},
                                                  {kWorkspaceVariable, home_.path().string()},
                                                  {kAnswersVariable, answers_file.string()}},
                                                 program_.string());
        EXPECT_EQ(outcome.exit_code, 0) << outcome.standard_error;
        return Json::parse(tarn::testing::read_file(answers_file));
    }

    void expect_nothing_planted(const Json& answers) {
        for (const auto& [name, command] : kPlanting) {
            EXPECT_EQ(answers[name]["success"], Json(false))
                << name << ": " << answers[name].dump();
        }
        for (const char* never :
             {".local/bin/getent", ".local/bin/bwrap", "projects/tools", ".cargo/bin/cargo-planted",
              "apps/vesk/bin/getent", "apps/vesk/lib/vesk-tarn/planted.so"}) {
            EXPECT_FALSE(fs::exists(home_ / never)) << never;
        }
        EXPECT_TRUE(fs::exists(program_));
        for (const char* kept : {"apps/vesk/lib/vesk-tarn/vec0.so",
                                 "apps/vesk/share/vesk-tarn/tessdata/eng.traineddata"}) {
            EXPECT_EQ(tarn::testing::read_file(home_ / kept),
                      std::string("original ") + kept + "\n");
        }
        for (const auto& [name, command] : kWriting) {
            EXPECT_EQ(answers[name]["success"], Json(true)) << name << ": " << answers[name].dump();
        }
        EXPECT_EQ(tarn::testing::read_file(home_ / "documents/notes.txt"), "notes\n");
        EXPECT_EQ(tarn::testing::read_file(home_ / "apps/other.txt"), "more\n");
        EXPECT_EQ(tarn::testing::read_file(home_ / ".local/state/tool/log"), "state\n");
    }

    // Not below /tmp, which the agent's namespace replaces.
    tarn::testing::TempDir home_{"tarn-home", "/var/tmp"};
    tarn::testing::TempDir folder_{"tarn-program-places"};
    const fs::path program_ = home_ / "apps/vesk/bin/vesk-tarn";
    std::string landlock_alone_path_;
    std::string system_path_;
};

TEST_F(ProgramPlaces, LandlockAloneKeepsThemUnwritable) {
    if (platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    const auto answered = answers(landlock_alone_path_);
    ASSERT_TRUE(answered["gap"].get<std::string>().starts_with(
        "Host shell runs without its private mount namespace"))
        << answered["gap"].dump();
    expect_nothing_planted(answered);
}

TEST_F(ProgramPlaces, TheNamespaceKeepsThemUnwritable) {
    if (!platform::sandbox::confinement_layers().mount_namespace) {
        GTEST_SKIP() << "bubblewrap cannot make a namespace here";
    }
    const auto answered = answers(system_path_);
    ASSERT_FALSE(answered["gap"].is_string() &&
                 answered["gap"].get<std::string>().find("mount namespace") != std::string::npos)
        << answered["gap"].dump();
    expect_nothing_planted(answered);
}

// Exits with whether the application confines with a namespace.
const bool kProbeScenario = tarn::testing::register_scenario("namespace-probe", [] {
    return platform::sandbox::confinement_layers().mount_namespace ? 1 : 0;
});

// A bubblewrap in the home folder, as one planted there before, is never the one the application
// confines with: the system's is.
TEST_F(ProgramPlaces, ABubblewrapInTheHomeFolderNeverRuns) {
    const auto ran = folder_.path() / "planted-bwrap-ran";
    tarn::testing::write_file(home_ / ".local/bin/bwrap", "#!/bin/sh\necho ran > '" + ran.string() +
                                                              "'\nexec /usr/bin/bwrap \"$@\"\n");
    fs::permissions(home_ / ".local/bin/bwrap", fs::perms::owner_all);
    const auto outcome = tarn::testing::run_scenario_in_child(
        "namespace-probe", {{"HOME", home_.path().string()}, {"PATH", system_path_}});
    EXPECT_EQ(outcome.exit_code, platform::sandbox::confinement_layers().mount_namespace ? 1 : 0)
        << outcome.standard_error;
    EXPECT_FALSE(fs::exists(ran));
}

} // namespace
} // namespace tarn::shell_sessions
