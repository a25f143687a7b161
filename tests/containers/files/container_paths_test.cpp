/*
 * Covers the pure text helpers behind file access in containers: path mapping, shell quoting,
 * joining of command output and grep arguments. No engine runs here.
 */
#include "containers/files/container_paths.hpp"

#include <gtest/gtest.h>

#include "containers/files/exec_runner.hpp"
#include "containers/files/grep.hpp"

namespace tarn::containers::files {
namespace {

TEST(ContainerPaths, HostPathsMapIntoTheContainer) {
    const std::vector<runtime::ContainerMount> mounts = {{"/data", "/mounts/data", true},
                                                         {"/data/inner", "/mounts/inner", false}};
    // Prefixes match whole path components, so `/home/u/wx` isn't inside `/home/u/w`.
    // `/data/inner/y` goes through the `/data` mount, listed first, and not the longer
    // `/data/inner`. Unmatched and relative paths come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/w", "/workspace"},
        {"/home/u/w/", "/workspace"},
        {"/home/u/w/src/a.rs", "/workspace/src/a.rs"},
        {"/home/u//w/./src", "/workspace/src"},
        {"/data/x.csv", "/mounts/data/x.csv"},
        {"/data/inner/y", "/mounts/data/inner/y"},
        {"/home/u/wx", "/home/u/wx"},
        {"notes.txt", "notes.txt"},
        {"/etc/passwd", "/etc/passwd"},
    };
    for (const auto& [path, mapped] : cases) {
        EXPECT_EQ(rebase_container_path(path, "/home/u/w", mounts), mapped) << path;
    }
}

TEST(ContainerPaths, ShellQuotingKeepsSingleQuotes) {
    // A single quote can't be escaped inside single quotes, so the string is closed, the quote
    // added in double quotes, and the string reopened; `$HOME` stays literal.
    EXPECT_EQ(quote_for_shell("it's $HOME"), "'it'\"'\"'s $HOME'");
}

TEST(ContainerExecOutput, StderrSectionAndCap) {
    EXPECT_EQ(combine_exec_output("", ""), "(no output)");
    EXPECT_EQ(combine_exec_output("", "boom\n"), "[stderr]\nboom\n");
    EXPECT_EQ(combine_exec_output("out", "boom"), "out\n[stderr]\nboom");
    const std::string exact(kExecOutputCap, 'a');
    EXPECT_EQ(combine_exec_output(exact, ""), exact);
    // "é" takes two bytes in UTF-8, so this is one byte over the cap; the character is dropped
    // whole instead of being split.
    const std::string wide = std::string(kExecOutputCap - 1, 'a') + "é";
    EXPECT_EQ(combine_exec_output(wide, ""),
              std::string(kExecOutputCap - 1, 'a') + "\n\n[output truncated]");
}

TEST(ContainerGrepArgs, PatternAndPathFollowTheOptionEnd) {
    // After `--`, grep takes `-v` as the pattern instead of an option. The file filter is trimmed,
    // and a blank one adds no `--include`.
    EXPECT_EQ(build_container_grep_args("c", "/workspace", "-v", std::string("  *.rs "), true),
              (std::vector<std::string>{"exec", "c", "grep", "-rn", "-i", "--include=*.rs", "--",
                                        "-v", "/workspace"}));
    EXPECT_EQ(build_container_grep_args("c", "/w", "x", std::string("   "), false),
              (std::vector<std::string>{"exec", "c", "grep", "-rn", "--", "x", "/w"}));
}

} // namespace
} // namespace tarn::containers::files
