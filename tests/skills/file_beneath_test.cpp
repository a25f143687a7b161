/*
 * Checks what a bounded read below an opened root folder answers for regular files, links, special
 * files and missing ones. A table pairs a function that builds the skill folder with the exact
 * bytes or error text expected. Each entry runs in its own root, which is opened only after the
 * folder has been built.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "platform/fs/beneath.hpp"
#include "skills/installed/file_beneath.hpp"
#include "support/temp_dir.hpp"

namespace tarn::skills::installed {
namespace {

namespace fs = std::filesystem;

// Each case makes "k/SKILL.md" below a fresh folder one way or another, read with a bound of 8
// bytes; a file the user can read lies outside, holding a canary text.
TEST(FileBeneath, ReadsOnlyABoundedRegularFileAndSaysWhyNot) {
    const tarn::testing::TempDir outside_dir;
    const auto outside = outside_dir.path() / "hosts.yml";
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // case runs.
    std::ofstream(outside) << "CANARY";

    struct Case {
        std::string name;
        std::function<void(const fs::path& skill)> make; // fills the folder "k", made before
        std::string answer;                              // the bytes, or the error
    };
    // Captures the text by value, because the string made from the literal is gone by the time the
    // loop calls the function.
    const auto file = [](const std::string& text) {
        return [text](const fs::path& skill) { std::ofstream(skill / "SKILL.md") << text; };
    };
    // The message names the requested path, not the link or its target, even when the link is the
    // folder "k".
    const std::string link_refused = "'k/SKILL.md' is a link, and links are not followed.";
    // Eight bytes pass and nine fail, so the bound is inclusive and an oversized file is refused,
    // not cut. The FIFO has no writer: a plain blocking open would hang here instead of failing.
    const Case cases[] = {
        {"regular file at the bound", file("12345678"), "12345678"},
        {"empty file", file(""), ""},
        {"one byte over the bound", file("123456789"), "'k/SKILL.md' is larger than 8 bytes."},
        {"link to a file outside",
         [&](const fs::path& skill) { fs::create_symlink(outside, skill / "SKILL.md"); },
         link_refused},
        {"link to a file of the folder",
         [](const fs::path& skill) {
             std::ofstream(skill / "real.md") << "real";
             fs::create_symlink("real.md", skill / "SKILL.md");
         },
         link_refused},
        {"folder itself a link",
         [](const fs::path& skill) {
             const auto real = skill.parent_path() / "real";
             fs::create_directory(real);
             std::ofstream(real / "SKILL.md") << "real";
             // "k" must go before a link can take its name, and fs::remove manages that only
             // because the folder is still empty.
             fs::remove(skill);
             fs::create_directory_symlink("real", skill);
         },
         link_refused},
        {"FIFO",
         [](const fs::path& skill) { ASSERT_EQ(::mkfifo((skill / "SKILL.md").c_str(), 0600), 0); },
         "'k/SKILL.md' is not a regular file."},
        {"folder", [](const fs::path& skill) { fs::create_directory(skill / "SKILL.md"); },
         "'k/SKILL.md' is not a regular file."},
        {"missing", [](const fs::path&) {},
         "Failed to open 'k/SKILL.md': No such file or directory"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const tarn::testing::TempDir root;
        fs::create_directory(root.path() / "k");
        test.make(root.path() / "k");
        auto folder = platform::fs::open_root(root.path());
        ASSERT_TRUE(folder);

        const auto read = read_file_beneath(folder->get(), fs::path("k") / "SKILL.md", 8);
        // Content and error share one string, so a refused read that returned the canary would
        // show it in the failure.
        EXPECT_EQ(read ? *read : read.error(), test.answer);
    }
}

} // namespace
} // namespace tarn::skills::installed
