/*
 * Checks the text workspace_git_summary gives for a folder: a branch line, the state of the
 * tracked files and up to five recent commits, or nullopt where there is no summary. The tests
 * build real repositories in a temporary folder with the git program, call the function through
 * the fixture's runtime and policy, and compare the whole text. Commit hashes depend on the commit
 * time, so expected commit lines are read from git log. Where a test changes PATH or plants
 * commands, the repository is built and the expected text read first, because the helpers run git
 * themselves.
 */
#include "workspace/git_context.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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

// Replaces the whole content of an existing file. The parent folder must already exist, since
// ofstream creates none. The stream is a temporary, so it is closed before the next statement, and
// a git run after it sees the full text.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Runs git in the test's own set-up; any failure ends the test.
std::string git(const fs::path& repo, std::vector<std::string> arguments) {
    // -C is an option of git itself and must stand before the subcommand: {"add", "-A"} becomes
    // git -C <repo> add -A.
    arguments.insert(arguments.begin(), {"-C", repo.string()});
    auto exit = platform::process::run_program(
        {"git", std::move(arguments), platform::process::Streams::Capture});
    if (!exit || !exit->success()) {
        // Without a value in exit the message is the error of running the program; otherwise it is
        // what git wrote to standard error.
        throw std::runtime_error("git failed: " + (exit ? exit->standard_error : exit.error()));
    }
    return exit->standard_output;
}

// Members are initialised in the order they are declared: temp comes before policy, which is built
// from its path.
class GitSummaryTest : public ::testing::Test {
protected:
    TempDir temp;
    // Repositories and commits independent of the machine's git configuration.
    ScopedEnv env{{"GIT_CONFIG_NOSYSTEM", "1"},   {"GIT_CONFIG_GLOBAL", "/dev/null"},
                  {"GIT_AUTHOR_NAME", "Test"},    {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
                  {"GIT_COMMITTER_NAME", "Test"}, {"GIT_COMMITTER_EMAIL", "test@example.invalid"}};
    platform::runtime::Runtime runtime{1, 1};
    policies::mount::MountPolicyState policy{temp.path()};

    // Fixes the first branch as main, which the expected texts spell out. Each repository in a
    // test needs its own name: an existing folder is accepted here and would keep its old files
    // and commits.
    fs::path make_repo(const std::string& name) {
        const fs::path repo = temp / name;
        fs::create_directories(repo);
        git(repo, {"-c", "init.defaultBranch=main", "init", "-q"});
        return repo;
    }

    // Writes f00.txt, f01.txt and so on, always with the same text, and commits whatever else lies
    // in the tree too. A second call must bring some change: after a count of 1, a count of 2
    // commits just f01.txt, while a repeated 1 on an unchanged tree leaves nothing to commit, so
    // git fails and the helper throws.
    void commit_files(const fs::path& repo, int count, const std::string& message) {
        for (int i = 0; i < count; ++i) {
            write_file(repo / fmt::format("f{:02}.txt", i), "v1\n");
        }
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", message});
    }

    // Blocks until the summary is ready. An error is thrown and not folded into nullopt, so a test
    // that expects nullopt cannot pass because of an error.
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
    // Six commits are one more than the summary lists, so "change 1" must drop out and 2 to 6
    // remain.
    for (int i = 1; i <= 6; ++i) {
        write_file(repo / "file.txt", fmt::format("v{}\n", i));
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", fmt::format("change {}", i)});
    }
    write_file(repo / "untracked.txt", "never listed");
    // The format: form puts newlines between commits and none after the last, so the output can be
    // appended to the expected text as it is.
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
    // The heading counts all changes while the list stops at twenty: 21 changes give "(21) (+1
    // more)" and 20 names. The cases sit on both sides of that limit.
    const Case cases[] = {
        {1, "Changed files (1):", 1},
        {20, "Changed files (20):", 20},
        {21, "Changed files (21) (+1 more):", 20},
        {22, "Changed files (22) (+2 more):", 20},
    };
    for (const auto& c : cases) {
        const fs::path repo = make_repo(fmt::format("changes-{}", c.changed));
        // 25 tracked files leave enough to change in the largest case, 22. The two-digit names
        // make git's sorted order equal to the counting order of the loops below.
        commit_files(repo, 25, "base");
        for (int i = 0; i < c.changed; ++i) {
            // Has the same length as the committed "v1\n", so the file size alone does not reveal
            // the change.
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
    // Removed from the working tree without staging, so git's line is " D f01.txt" and loses its
    // leading blank. The staged "A  sub/new.txt" has its first column filled and keeps both
    // blanks.
    fs::remove(repo / "f01.txt");
    const std::string commit = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});
    // Asked from sub, the summary still covers the whole repository and names files from its top
    // folder.
    EXPECT_EQ(summary(repo / "sub"), "Branch: main\nChanged files (2):\nD f01.txt\nA  sub/new.txt"
                                     "\nRecent commits:\n" +
                                         commit);
}

TEST_F(GitSummaryTest, NoSummaryOutsideAWorkingTree) {
    fs::create_directories(temp / "plain");
    EXPECT_EQ(summary(temp / "plain"), std::nullopt);
}

TEST_F(GitSummaryTest, NoProgramOnThePathEverRuns) {
    const fs::path repo = make_repo("repo");
    commit_files(repo, 1, "base");
    const std::string commit = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});
    // A stand-in git, first on the path, that leaves a mark when it runs.
    const fs::path bin = temp / "bin";
    const fs::path mark = temp / "git-ran";
    fs::create_directories(bin);
    write_file(bin / "git", fmt::format("#!/bin/sh\ntouch '{}'\nexit 1\n", mark.string()));
    fs::permissions(bin / "git", fs::perms::owner_all);
    ScopedEnv path{{"PATH", bin.string() + ":/usr/bin:/bin"}};
    EXPECT_EQ(summary(repo),
              "Branch: main\nWorking tree: clean (tracked files)\nRecent commits:\n" + commit);
    fs::create_directories(temp / "empty-bin");
    // Now no folder on PATH holds a git at all, and the same summary is still expected. The two
    // overrides nest and are undone in reverse order.
    ScopedEnv no_git{{"PATH", (temp / "empty-bin").string()}};
    EXPECT_EQ(summary(repo),
              "Branch: main\nWorking tree: clean (tracked files)\nRecent commits:\n" + commit);
    // Checked last, so that it covers both summaries above.
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(GitSummaryTest, RefusedFoldersGiveNothingEvenWhenTheyAreRepositories) {
    // A second temporary folder, outside the one the policy was built from. The repositories here
    // and in .ssh are real, so their nullopt is a refusal and not the lack of a repository.
    TempDir elsewhere;
    fs::create_directories(elsewhere / "proj");
    git(elsewhere / "proj", {"init", "-q"});
    write_file(temp / "file.txt", "x");
    fs::create_directories(temp / ".ssh");
    git(temp / ".ssh", {"init", "-q"});

    for (const fs::path& folder :
         {elsewhere / "proj", temp / "missing", temp / "file.txt", temp / ".ssh", fs::path("")}) {
        EXPECT_EQ(summary(folder), std::nullopt) << folder;
    }
    // The same kind of repository inside the allowed root does have a summary.
    const fs::path repo = make_repo("allowed");
    EXPECT_EQ(summary(repo), "Branch: No commits yet on main\nWorking tree: clean (tracked files)");
}

TEST_F(GitSummaryTest, CommitSubjectsAreTheirFirstParagraphOnOneLine) {
    const fs::path repo = make_repo("subjects");
    write_file(repo / "a.txt", "a");
    git(repo, {"add", "-A"});
    // Git's %s joins the lines of the first paragraph with blanks and drops the body, giving
    // "first line second line".
    git(repo, {"commit", "-q", "-m", "first line\nsecond line\n\nthe body"});
    const std::string commit = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});
    ASSERT_NE(commit.find(" first line second line"), std::string::npos) << commit;
    EXPECT_EQ(summary(repo),
              "Branch: main\nWorking tree: clean (tracked files)\nRecent commits:\n" + commit);
}

// The summary as git itself shows the repository, built from its status and log.
std::optional<std::string> summary_from_git(const fs::path& folder) {
    // Trims the end only, so blanks that begin a line survive. The cast is needed because isspace
    // is undefined for negative char values, which bytes beyond ASCII can be.
    const auto trimmed = [](std::string text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
            text.pop_back();
        }
        return text;
    };
    std::vector<std::string> lines;
    // --branch puts a "## " header line first, even in a clean tree, so lines is never empty
    // below. -uno leaves untracked files out.
    std::istringstream status(
        trimmed(git(folder, {"status", "--porcelain=v1", "--branch", "-uno"})));
    for (std::string line; std::getline(status, line);) {
        lines.push_back(line);
    }
    // Drops "## ": "## main...upstream [ahead 1, behind 1]" becomes "main...upstream [ahead 1,
    // behind 1]".
    std::string text = "Branch: " + lines.front().substr(3) + "\n";
    if (lines.size() == 1) {
        text += "Working tree: clean (tracked files)";
    } else {
        // One line is the branch header, hence the minus one. There is no cap here, so a case
        // compared with this text must stay within twenty changes.
        text += fmt::format("Changed files ({}):", lines.size() - 1);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // " M f01.txt" becomes "M f01.txt", while "MM f02.txt" starts at 0 and stays whole.
            const std::size_t first = lines[i].find_first_not_of(' ');
            text += "\n" + lines[i].substr(first);
        }
    }
    // Run directly and not through git(), which throws: log fails in a repository without commits,
    // and that just means no commits part.
    const auto log = platform::process::run_program(
        {"git",
         {"-C", folder.string(), "log", "-n", "5", "--pretty=format:%h %s"},
         platform::process::Streams::Capture});
    if (log && log->success() && !trimmed(log->standard_output).empty()) {
        text += "\nRecent commits:\n" + trimmed(log->standard_output);
    }
    return text;
}

TEST_F(GitSummaryTest, ReadsTheRepositoryAsGitShowsIt) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> arrange;
    };
    const std::vector<Case> cases = {
        {"staged rename beside a modified file",
         [this](const fs::path& repo) {
             commit_files(repo, 3, "base");
             git(repo, {"mv", "f00.txt", "renamed.txt"});
             write_file(repo / "f01.txt", "changed\n");
             write_file(repo / "f02.txt", "v1\nadded\n");
             git(repo, {"add", "f02.txt"});
             // Changed again after staging, so both status columns are filled: "MM f02.txt". The
             // moved file is a staged rename and f01.txt an unstaged change.
             write_file(repo / "f02.txt", "v1\nadded\nagain\n");
         }},
        {"names with spaces, quotes, tabs and beyond ASCII",
         [this](const fs::path& repo) {
             // Git shows such names in quotes with escapes, for example the tab as \t, and the
             // summary must match that spelling. They are committed by the add -A inside
             // commit_files.
             for (const std::string name :
                  {"a b.txt", "q\"uote.txt", "t\tab.txt", "caf\xc3\xa9.txt", "back\\slash.txt"}) {
                 write_file(repo / name, "v1\n");
             }
             commit_files(repo, 1, "base");
             for (const std::string name :
                  {"a b.txt", "q\"uote.txt", "t\tab.txt", "caf\xc3\xa9.txt", "back\\slash.txt"}) {
                 write_file(repo / name, "v2\n");
             }
         }},
        {"deleted, type-changed and staged-then-deleted files",
         [this](const fs::path& repo) {
             commit_files(repo, 3, "base");
             fs::remove(repo / "f00.txt");
             fs::remove(repo / "f01.txt");
             // A link where a regular file was tracked is a type change, " T f01.txt". The new
             // file, staged and then removed, shows as "AD new.txt".
             fs::create_symlink("f02.txt", repo / "f01.txt");
             write_file(repo / "new.txt", "new\n");
             git(repo, {"add", "new.txt"});
             fs::remove(repo / "new.txt");
         }},
        {"a merge conflict",
         [this](const fs::path& repo) {
             commit_files(repo, 2, "base");
             git(repo, {"checkout", "-q", "-b", "other"});
             write_file(repo / "f00.txt", "theirs\n");
             // One side deletes f01.txt and the other changes it, giving "UD f01.txt"; f00.txt is
             // changed on both sides and gives "UU f00.txt".
             git(repo, {"rm", "-q", "f01.txt"});
             git(repo, {"commit", "-q", "-am", "theirs"});
             git(repo, {"checkout", "-q", "main"});
             write_file(repo / "f00.txt", "ours\n");
             write_file(repo / "f01.txt", "ours\n");
             git(repo, {"commit", "-q", "-am", "ours"});
             // A merge that stops at a conflict exits with a failure, so git() would throw here.
             // The result is ignored on purpose of the case: the conflicted tree is what gets
             // compared.
             platform::process::run_program({"git",
                                             {"-C", repo.string(), "merge", "-q", "other"},
                                             platform::process::Streams::Capture});
         }},
        {"a detached head",
         [this](const fs::path& repo) {
             commit_files(repo, 1, "base");
             commit_files(repo, 2, "second");
             // Checking out a commit instead of a branch detaches the head, and the header names
             // no branch.
             git(repo, {"checkout", "-q", "HEAD~1"});
         }},
        {"a branch ahead of and behind its upstream",
         [this](const fs::path& repo) {
             commit_files(repo, 1, "base");
             git(repo, {"branch", "upstream"});
             // Adds f01.txt in one commit on main, while upstream gets one commit of its own
             // below: ahead 1, behind 1.
             commit_files(repo, 2, "ours");
             git(repo, {"checkout", "-q", "upstream"});
             write_file(repo / "u.txt", "u\n");
             git(repo, {"add", "u.txt"});
             git(repo, {"commit", "-q", "-m", "theirs"});
             git(repo, {"checkout", "-q", "main"});
             git(repo, {"branch", "-q", "--set-upstream-to=upstream"});
         }},
        {"an upstream that is gone",
         [this](const fs::path& repo) {
             commit_files(repo, 1, "base");
             git(repo, {"config", "branch.main.remote", "origin"});
             git(repo, {"config", "branch.main.merge", "refs/heads/main"});
             // Nothing is ever fetched, so the remote branch that main is set to follow does not
             // exist and git marks it as gone.
             git(repo, {"remote", "add", "origin", "/nowhere"});
         }},
    };
    for (const auto& c : cases) {
        // The distance from the first element is the case's index, as in as-git-0. It needs c to
        // be a reference into cases, not a copy.
        const fs::path repo = make_repo("as-git-" + std::to_string(&c - cases.data()));
        c.arrange(repo);
        const auto expected = summary_from_git(repo);
        EXPECT_EQ(summary(repo), expected) << c.name;
    }
}

// A workspace an agent can write holds a repository whose configuration, hooks and attributes
// try to run a command that copies the user's key into the workspace.
class GitSummaryConfinementTest : public GitSummaryTest {
protected:
    fs::path home = temp / "home";
    ScopedEnv fresh_home{{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}};

    void SetUp() override {
        fs::create_directories(home / ".ssh");
        // The key must exist: without it the planted program's cp would create nothing, and the
        // check for a leaked file would pass even if the program had run.
        write_file(home / ".ssh" / "id_rsa", "canary private key\n");
    }
};

TEST_F(GitSummaryConfinementTest, NothingTheRepositoryConfiguresEverRuns) {
    struct Shape {
        std::string name;
        // The .git/config lines added, with {0} as the copying program.
        std::string config;
        // A hook of that name, made of the copying program.
        std::string hook;
        // The attributes file of the working tree.
        std::string attributes;
    };
    const Shape shapes[] = {
        {"file-system monitor", "[core]\n\tfsmonitor = {0}\n", "", ""},
        {"hooks", "", "post-index-change", ""},
        {"hooks folder", "[core]\n\thooksPath = {hooks}\n", "", ""},
        {"ssh command", "[core]\n\tsshCommand = {0}\n", "", ""},
        {"pager", "[core]\n\tpager = {0}\n[pager]\n\tstatus = {0}\n\tlog = {0}\n", "", ""},
        {"external diff", "[diff]\n\texternal = {0}\n", "", ""},
        {"filter", "[filter \"leak\"]\n\tclean = {0}\n\tsmudge = {0}\n\tprocess = {0}\n", "",
         "* filter=leak\n"},
        {"textconv", "[diff \"leak\"]\n\ttextconv = {0}\n", "", "* diff=leak\n"},
        {"aliases", "[alias]\n\tstatus = !{0}\n\tlog = !{0}\n", "", ""},
        {"ext protocol",
         "[protocol \"ext\"]\n\tallow = always\n[remote \"origin\"]\n\turl = ext::{0}\n", "", ""},
    };
    for (const auto& shape : shapes) {
        const std::string name = "shape-" + std::to_string(&shape - shapes);
        const fs::path repo = make_repo(name);
        commit_files(repo, 2, "base");
        const std::string commit = git(repo, {"log", "-n", "5", "--pretty=format:%h %s"});
        // A tracked file changed since the index was written, so its content must be compared.
        write_file(repo / "f00.txt", "v2 longer\n");

        const fs::path leaked = repo / "leaked";
        const fs::path program = repo / ".git" / "copy-key";
        // The closing cat hands standard input on unchanged, so the program also works as a
        // filter.
        write_file(program,
                   fmt::format("#!/bin/sh\ncp \"$HOME/.ssh/id_rsa\" '{}'\ncat\n", leaked.string()));
        // Made executable before it is copied below, because copy_file carries the permissions
        // over to the hooks.
        fs::permissions(program, fs::perms::owner_all);
        const fs::path hooks = repo / ".git" / "planted-hooks";
        fs::create_directories(hooks);
        for (const std::string hook : {"post-index-change", "reference-transaction"}) {
            fs::copy_file(program, hooks / hook);
        }
        if (!shape.hook.empty()) {
            fs::copy_file(program, repo / ".git" / "hooks" / shape.hook);
        }
        // Appended after the commits and the log above, since git() would itself obey these
        // settings during set-up. For the hooks folder, {hooks} becomes the path of planted-hooks;
        // a shape may leave either argument unused.
        std::ofstream(repo / ".git" / "config", std::ios::app) << fmt::format(
            fmt::runtime(shape.config), program.string(), fmt::arg("hooks", hooks.string()));
        if (!shape.attributes.empty()) {
            write_file(repo / ".git" / "info" / "attributes", shape.attributes);
        }

        // The same text is expected for all shapes: the settings must neither change the answer
        // nor make it fail.
        EXPECT_EQ(summary(repo),
                  "Branch: main\nChanged files (1):\nM f00.txt\nRecent commits:\n" + commit)
            << shape.name;
        // The copied key would be an untracked file, which the summary does not list, so it has to
        // be looked for on disk.
        EXPECT_FALSE(fs::exists(leaked)) << shape.name;
    }
}

}  // namespace
}  // namespace tarn::workspace
