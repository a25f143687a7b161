#include "workspace/git_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/process/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::workspace {
namespace {

namespace fs = std::filesystem;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Runs git in the test's own set-up; any failure ends the test.
std::string git(const fs::path& repo, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-C", repo.string()});
    auto exit = platform::process::run_program(
        {"git", std::move(arguments), platform::process::Streams::Capture});
    if (!exit || !exit->success()) {
        throw std::runtime_error("git failed: " + (exit ? exit->standard_error : exit.error()));
    }
    return exit->standard_output;
}

class GitSummaryTest : public ::testing::Test {
protected:
    TempDir temp;
    // Repositories and commits independent of the machine's git configuration.
    ScopedEnv env{{"GIT_CONFIG_NOSYSTEM", "1"},   {"GIT_CONFIG_GLOBAL", "/dev/null"},
                  {"GIT_AUTHOR_NAME", "Test"},    {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
                  {"GIT_COMMITTER_NAME", "Test"}, {"GIT_COMMITTER_EMAIL", "test@example.invalid"}};
    platform::runtime::Runtime runtime{1, 1};
    policies::mount::MountPolicyState policy{temp.path()};

    fs::path make_repo(const std::string& name) {
        const fs::path repo = temp / name;
        fs::create_directories(repo);
        git(repo, {"-c", "init.defaultBranch=main", "init", "-q"});
        return repo;
    }

    void commit_files(const fs::path& repo, int count, const std::string& message) {
        for (int i = 0; i < count; ++i) {
            write_file(repo / fmt::format("f{:02}.txt", i), "v1\n");
        }
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", message});
    }

    std::optional<std::string> summary(const fs::path& folder) {
        auto result =
            runtime.block_on(workspace_git_summary(runtime, policy, folder.string()));
        if (!result) {
            throw std::runtime_error(result.error());
        }
        return *result;
    }
};

TEST_F(GitSummaryTest, RepositoryWithoutCommitsHasNoCommitsPart) {
    const fs::path repo = make_repo("fresh");
    write_file(repo / "untracked.txt", "x");
    EXPECT_EQ(summary(repo), "Branch: No commits yet on main\nWorking tree: clean (tracked files)");
}

TEST_F(GitSummaryTest, CleanTreeListsTheLastFiveCommits) {
    const fs::path repo = make_repo("clean");
    for (int i = 1; i <= 6; ++i) {
        write_file(repo / "file.txt", fmt::format("v{}\n", i));
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", fmt::format("change {}", i)});
    }
    write_file(repo / "untracked.txt", "never listed");
    const std::string commits = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});
    ASSERT_NE(commits.find("change 6"), std::string::npos);
    ASSERT_EQ(commits.find("change 1"), std::string::npos);
    EXPECT_EQ(summary(repo),
              "Branch: main\nWorking tree: clean (tracked files)\nRecent commits:\n" + commits);
}

TEST_F(GitSummaryTest, ChangedFilesAreTrimmedAndCappedAtTwenty) {
    struct Case {
        int changed;
        std::string heading;
        int listed;
    };
    const Case cases[] = {
        {1, "Changed files (1):", 1},
        {20, "Changed files (20):", 20},
        {21, "Changed files (21) (+1 more):", 20},
        {22, "Changed files (22) (+2 more):", 20},
    };
    for (const auto& c : cases) {
        const fs::path repo = make_repo(fmt::format("changes-{}", c.changed));
        commit_files(repo, 25, "base");
        for (int i = 0; i < c.changed; ++i) {
            write_file(repo / fmt::format("f{:02}.txt", i), "v2\n");
        }
        const std::string commit = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});

        std::string expected = "Branch: main\n" + c.heading;
        for (int i = 0; i < c.listed; ++i) {
            // Git writes " M name"; the leading blank is trimmed away.
            expected += fmt::format("\nM f{:02}.txt", i);
        }
        expected += "\nRecent commits:\n" + commit;
        EXPECT_EQ(summary(repo), expected) << c.changed;
    }
}

TEST_F(GitSummaryTest, StagedChangesSeenFromASubfolderOfTheRepository) {
    const fs::path repo = make_repo("staged");
    commit_files(repo, 2, "base");
    fs::create_directories(repo / "sub");
    write_file(repo / "sub" / "new.txt", "new");
    git(repo, {"add", "sub/new.txt"});
    fs::remove(repo / "f01.txt");
    const std::string commit = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});
    EXPECT_EQ(summary(repo / "sub"), "Branch: main\nChanged files (2):\nD f01.txt\nA  sub/new.txt"
                                     "\nRecent commits:\n" +
                                         commit);
}

TEST_F(GitSummaryTest, NoSummaryOutsideAWorkingTree) {
    fs::create_directories(temp / "plain");
    EXPECT_EQ(summary(temp / "plain"), std::nullopt);
}

TEST_F(GitSummaryTest, NoSummaryWithoutGitOnThePath) {
    const fs::path repo = make_repo("repo");
    commit_files(repo, 1, "base");
    fs::create_directories(temp / "empty-bin");
    ScopedEnv path{{"PATH", (temp / "empty-bin").string()}};
    EXPECT_EQ(summary(repo), std::nullopt);
}

TEST_F(GitSummaryTest, RefusedFoldersNeverStartGit) {
    // A stand-in git that leaves a mark when it runs.
    const fs::path bin = temp / "bin";
    const fs::path mark = temp / "git-ran";
    fs::create_directories(bin);
    write_file(bin / "git", fmt::format("#!/bin/sh\ntouch '{}'\nexit 1\n", mark.string()));
    fs::permissions(bin / "git", fs::perms::owner_all);
    TempDir elsewhere;
    fs::create_directories(elsewhere / "proj");
    write_file(temp / "file.txt", "x");
    fs::create_directories(temp / ".ssh");
    ScopedEnv path{{"PATH", bin.string() + ":/usr/bin:/bin"}};

    for (const fs::path& folder :
         {elsewhere / "proj", temp / "missing", temp / "file.txt", temp / ".ssh", fs::path("")}) {
        EXPECT_EQ(summary(folder), std::nullopt) << folder;
    }
    EXPECT_FALSE(fs::exists(mark));
    // The stand-in does run for an allowed folder, so the check above means something.
    EXPECT_EQ(summary(temp.path()), std::nullopt);
    EXPECT_TRUE(fs::exists(mark));
}

TEST_F(GitSummaryTest, RunGitTrimsTheEndAndGivesNothingForFailuresOrSilence) {
    const fs::path repo = make_repo("run");
    commit_files(repo, 1, "base");
    const std::string folder = repo.string();
    EXPECT_EQ(run_git(folder, {"log", "-n", "1", "--pretty=format:  %s \t%n%n"}), "  base");
    // Succeeds without printing anything.
    EXPECT_EQ(run_git(folder, {"status", "--porcelain=v1", "-uno", "--"}), std::nullopt);
    // Fails.
    EXPECT_EQ(run_git(folder, {"log", "-n", "1", "no-such-revision"}), std::nullopt);
    EXPECT_EQ(
        run_git((temp / "missing").string(), {"status", "--porcelain=v1", "--branch", "-uno"}),
        std::nullopt);
}

}  // namespace
}  // namespace tarn::workspace
