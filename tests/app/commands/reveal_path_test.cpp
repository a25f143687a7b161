/*
 * Checks the command that shows a path in the desktop's file manager by starting xdg-open. The
 * fixture puts a small script of that name first on PATH; the script appends what it was given to
 * calls.txt, and the tests compare that file with the folders they expect. A failing start is
 * played by changing the status file the script reads or by taking the script off PATH. The last
 * test sends the same calls through the command registry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/commands/host.hpp"
#include "app/commands/table.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::app::commands {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

// A stand-in `xdg-open`, first on PATH, that records its arguments one per line and exits with
// the status written in a file next to it.
class RevealPathTest : public ::testing::Test {
protected:
    // Declared first because the paths below are initialised from it, in declaration order.
    TempDir temp;
    fs::path bin = temp / "bin";
    fs::path calls = temp / "calls.txt";
    fs::path exit_status = temp / "exit-status";
    // The command passes on canonical paths, so expectations are built from this one; a temporary
    // folder reached through a symlink would not match otherwise.
    fs::path real = fs::canonical(temp.path());
    std::optional<ScopedEnv> path_env;

    void SetUp() override {
        fs::create_directories(bin);
        // The "--" line closes each call, so an extra argument or a second start would show in
        // calls.txt. The stream is a temporary and closes at the end of the statement, so the
        // script is complete before anything runs it.
        std::ofstream(bin / "xdg-open")
            << fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{}'; done\n"
                           "printf -- '--\\n' >> '{}'\nexit $(cat '{}')\n",
                           calls.string(), calls.string(), exit_status.string());
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        set_exit_status(0);
        // The list type is spelled out because emplace cannot deduce it from braces. The system
        // folders stay on PATH since the script itself calls cat.
        path_env.emplace(std::initializer_list<std::pair<std::string, std::optional<std::string>>>{
            {"PATH", bin.string() + ":/usr/bin:/bin"}});
        fs::create_directories(temp / "Fotos Ü");
        std::ofstream(temp / "Fotos Ü" / "bild.png") << "x";
    }

    void set_exit_status(int status) { std::ofstream(exit_status) << status; }
};

TEST_F(RevealPathTest, OpensTheFolderOfAFileOrTheFolderItself) {
    // A file leads to its parent and a folder to itself, after blanks, a trailing slash and ".."
    // are resolved: "Fotos Ü/../bin" becomes real/bin.
    const std::pair<std::string, fs::path> cases[] = {
        {(temp / "Fotos Ü" / "bild.png").string(), real / "Fotos Ü"},
        {(temp / "Fotos Ü").string(), real / "Fotos Ü"},
        {"  " + (temp / "Fotos Ü").string() + "/  ", real / "Fotos Ü"},
        {(temp / "Fotos Ü" / ".." / "bin").string(), real / "bin"},
    };
    std::string expected;
    for (const auto& [input, opened] : cases) {
        ASSERT_TRUE(app_reveal_path(input).has_value()) << input;
        expected += opened.string() + "\n--\n";
    }
    EXPECT_EQ(read_file(calls), expected);
}

TEST_F(RevealPathTest, ReportsAFailedOpenWithTheCanonicalPath) {
    set_exit_status(4);
    auto revealed = app_reveal_path((temp / "Fotos Ü" / "." / "bild.png").string());
    ASSERT_FALSE(revealed.has_value());
    // The message names the file that was asked for, not the folder handed to xdg-open, and the
    // "." step is gone from it.
    EXPECT_EQ(revealed.error(), fmt::format("The operating system did not open '{}'.",
                                            (real / "Fotos Ü" / "bild.png").string()));
}

TEST_F(RevealPathTest, RefusesBlankAndMissingPathsWithoutStartingAnything) {
    // The last two rows fail in different ways: "missing" does not exist, while "bild.png/x"
    // treats a regular file as a folder.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Path is required."},
        {" \t\n", "Path is required."},
        {(temp / "missing").string(), "Failed to resolve path: No such file or directory"},
        {(temp / "Fotos Ü" / "bild.png" / "x").string(), "Failed to resolve path: Not a directory"},
    };
    for (const auto& [input, message] : cases) {
        auto revealed = app_reveal_path(input);
        ASSERT_FALSE(revealed.has_value()) << input;
        EXPECT_EQ(revealed.error(), message);
    }
    // Only the script creates calls.txt, so its absence shows that nothing was started.
    EXPECT_FALSE(fs::exists(calls));
}

TEST_F(RevealPathTest, ReportsAMissingOpener) {
    // This folder holds just bild.png, so the path resolves but no xdg-open can be found.
    ScopedEnv no_opener{{"PATH", (temp / "Fotos Ü").string()}};
    auto revealed = app_reveal_path(temp.path().string());
    ASSERT_FALSE(revealed.has_value());
    EXPECT_EQ(revealed.error(), "Failed to open the folder: No such file or directory");
}

TEST_F(RevealPathTest, RunsThroughTheRegistry) {
    tarn::testing::CommandHarness harness;
    const auto registry = app::commands::build_command_registry();
    auto opened = harness.call(registry, "app_reveal_path", {{"path", temp.path().string()}});
    ASSERT_TRUE(opened.ok) << opened.value;
    EXPECT_TRUE(opened.value.is_null());
    EXPECT_EQ(read_file(calls), real.string() + "\n--\n");

    // A missing key is refused while the arguments are decoded and gets a longer message; a blank
    // value further down reaches the command's own check.
    auto missing = harness.call(registry, "app_reveal_path", Json::object());
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.value,
              "invalid args `path` for command `app_reveal_path`: command app_reveal_path missing "
              "required key path");
    auto blank = harness.call(registry, "app_reveal_path", {{"path", "  "}});
    EXPECT_EQ(blank.value, "Path is required.");
}

}  // namespace
} // namespace tarn::app::commands
