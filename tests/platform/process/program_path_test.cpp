#include "platform/process/program_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sandbox/agent_writable.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::process {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

// PATH: a missing folder, a folder where the name is not executable, one where it is a folder,
// one where it is a link to an executable file, and one with a plain executable file.
struct Tree {
    testing::TempDir temp{"tarn-program-path"};
    fs::path root = fs::canonical(temp.path());
    fs::path real = root / "real" / "tool";
    fs::path plain = root / "plain" / "tool";
    std::string path_variable;

    Tree() {
        write_file(root / "unexecutable" / "tool", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(root / "folder" / "tool");
        write_file(real, fs::perms::owner_all);
        fs::create_directories(root / "linked");
        fs::create_symlink(real, root / "linked" / "tool");
        write_file(plain, fs::perms::owner_all);
        for (const char* folder : {"missing", "unexecutable", "folder", "linked", "plain"}) {
            path_variable += (path_variable.empty() ? "" : ":") + (root / folder).string();
        }
    }
};

TEST(FindProgram, TakesTheFirstExecutableFileInPathWithItsLinksResolved) {
    Tree tree;
    testing::ScopedEnv env{{"PATH", tree.path_variable}};
    EXPECT_EQ(find_program("tool"), tree.real);
    EXPECT_EQ(find_program("absent-tool"), std::nullopt);
}

TEST(FindProgram, SkipsFoldersWhereTheNameIsNoExecutableFile) {
    Tree tree;
    fs::remove(tree.root / "linked" / "tool");
    testing::ScopedEnv env{{"PATH", tree.path_variable}};
    EXPECT_EQ(find_program("tool"), tree.plain);
}

// A folder a confined program may write is passed over even where it holds the program.
TEST(FindProgram, SkipsFoldersAnAgentMayWrite) {
    Tree tree;
    sandbox::note_agent_writable({tree.root / "linked"}, {});
    testing::ScopedEnv env{{"PATH", tree.path_variable}};
    EXPECT_EQ(find_program("tool"), tree.plain);
}

// An empty or relative entry names a folder below whatever the current one is: never searched,
// and left out of the PATH an unconfined program gets.
TEST(FindProgram, SkipsRelativeAndEmptyFolders) {
    Tree tree;
    const fs::path before = fs::current_path();
    fs::current_path(tree.root);
    const std::string path = ":linked:./real:" + (tree.root / "plain").string();
    testing::ScopedEnv env{{"PATH", path}};
    const auto found = find_program("tool");
    fs::current_path(before);
    EXPECT_EQ(found, tree.plain);
    EXPECT_EQ(path_for_unconfined(path), (tree.root / "plain").string());
}

// A folder passed over is passed over by its name and where a file found elsewhere leads.
TEST(FindProgramOutside, PassesOverTheFolderAndWhatLeadsIntoIt) {
    Tree tree;
    fs::create_directory_symlink(tree.root / "linked", tree.root / "named");
    testing::ScopedEnv env{{"PATH", tree.path_variable}};
    const struct {
        std::optional<fs::path> passed_over;
        std::optional<fs::path> found;
    } cases[] = {
        {std::nullopt, tree.real},        {tree.root / "linked", tree.plain},
        {tree.root / "real", tree.plain}, {tree.root / "named", tree.plain},
        {tree.root / "plain", tree.real}, {tree.root, std::nullopt},
    };
    for (const auto& [passed_over, found] : cases) {
        EXPECT_EQ(find_program_outside("tool", passed_over), found) << passed_over.value_or("none");
    }
}

TEST(FindProgram, TakesANameWithASlashAsItIs) {
    Tree tree;
    testing::ScopedEnv env{{"PATH", std::nullopt}};
    const struct {
        fs::path name;
        std::optional<fs::path> found;
    } cases[] = {
        {tree.root / "linked" / "tool", tree.real},
        {tree.plain, tree.plain},
        {tree.root / "unexecutable" / "tool", std::nullopt},
        {tree.root / "folder" / "tool", std::nullopt},
        {tree.root / "missing" / "tool", std::nullopt},
    };
    for (const auto& [name, found] : cases) {
        EXPECT_EQ(find_program(name.string()), found) << name;
    }
}

} // namespace
} // namespace tarn::platform::process
