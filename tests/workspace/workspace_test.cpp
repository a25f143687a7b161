/*
 * Exercises the workspace functions directly on a real file system: managed chat folders, path
 * status and the current workspace. The chat tests share a fixture that moves the data home into a
 * temporary folder; they create folders with `ensure_managed_chat_workspace` and then check what
 * `delete_managed_chat_workspace` removes, refuses or leaves alone. Several tests put links or
 * plain files where folders are expected, because a deletion must stay within the conversation's
 * own folder.
 */
#include "workspace/workspace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::workspace {
namespace {

namespace fs = std::filesystem;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

constexpr const char* kAppId = "org.vesktarn.test";

void write_file(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

// Every entry below `dir`, so a test can show that nothing else appeared.
std::vector<fs::path> entries_below(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        found.push_back(fs::relative(entry.path(), dir));
    }
    // Directory iteration has no fixed order, so sorting is what makes two listings comparable.
    std::sort(found.begin(), found.end());
    return found;
}

// Points the data home into a temporary folder before the app paths are built, so managed folders
// land there. `chats` spells out the expected location independently of the tested functions, and
// naming it does not create it.
class ChatWorkspaceTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path data_home = temp / "data";
    ScopedEnv env{{"XDG_DATA_HOME", data_home.string()}};
    platform::shell::AppPaths paths{kAppId};
    fs::path chats = data_home / kAppId / "workspaces" / "chats";
};

TEST(ValidateConversationWorkspaceId, TrimsAndRefusesUnsafeIds) {
    EXPECT_EQ(validate_conversation_workspace_id("  conv-1 \t").value(), "conv-1");
    EXPECT_EQ(validate_conversation_workspace_id("chat with spaces").value(), "chat with spaces");
    EXPECT_EQ(validate_conversation_workspace_id("Gespräch-日本").value(), "Gespräch-日本");
    EXPECT_EQ(validate_conversation_workspace_id("a.b").value(), "a.b");
    // U+2003 is an em space: trimming covers Unicode spaces, not just ASCII ones.
    for (const char* blank : {"", "   ", "\u2003"}) {
        EXPECT_EQ(validate_conversation_workspace_id(blank).error(),
                  "Conversation id is required.");
    }
    // The explicit length keeps the zero byte in the last id; a plain C string would end after
    // `a`. Two dots inside a name are refused, though the single dot of `a.b` is accepted above.
    const std::string_view unsafe_ids[] = {
        "a/b", "a\\b", ".",    "..",        "a..b",
        "...", " .. ", "/abs", "../escape", std::string_view("a\0b", 3)};
    for (const std::string_view unsafe : unsafe_ids) {
        EXPECT_EQ(validate_conversation_workspace_id(unsafe).error(),
                  "Conversation id is not a safe workspace identifier.")
            << unsafe;
    }
}

TEST_F(ChatWorkspaceTest, EnsureCreatesTheFolderUnderTheManagedRoot) {
    auto folder = ensure_managed_chat_workspace(paths, "  conv-1  ");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, (chats / "conv-1").string());
    EXPECT_TRUE(fs::is_directory(*folder));
    // A second call is harmless and answers the same folder.
    EXPECT_EQ(ensure_managed_chat_workspace(paths, "conv-1").value(), *folder);

    auto unicode = ensure_managed_chat_workspace(paths, "Gespräch 日本");
    ASSERT_TRUE(unicode.has_value());
    EXPECT_TRUE(fs::is_directory(chats / "Gespräch 日本"));
}

TEST_F(ChatWorkspaceTest, EnsureRefusesBadIdsAndCreatesNothing) {
    // Creates the managed root first, so that a path such as ../x would have an existing folder to
    // start from. The listing covers the whole temporary tree: ../../outside would land in the
    // app's data folder, two levels above chats, and still be noticed.
    ASSERT_TRUE(ensure_managed_chat_workspace(paths, "existing").has_value());
    const auto before = entries_below(temp.path());
    for (const char* id : {"", "  ", "../../outside", "../x", "a/b", "a\\b", "..", ".", "..."}) {
        EXPECT_FALSE(ensure_managed_chat_workspace(paths, id).has_value()) << id;
    }
    EXPECT_EQ(entries_below(temp.path()), before);
}

TEST_F(ChatWorkspaceTest, EnsureReportsACreationFailure) {
    fs::create_directories(chats.parent_path());
    write_file(chats);  // a file where the chats folder should be
    auto folder = ensure_managed_chat_workspace(paths, "conv");
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().starts_with("Failed to create managed chat workspace: "))
        << folder.error();
}

TEST_F(ChatWorkspaceTest, DeleteRemovesOnlyTheConversationsFolder) {
    const std::string folder = ensure_managed_chat_workspace(paths, "conv-1").value();
    const std::string other = ensure_managed_chat_workspace(paths, "conv-2").value();
    write_file(fs::path(folder) / "notes.txt");
    fs::create_directories(fs::path(folder) / "sub" / "deep");

    // The id padded differently and a trailing separator still match.
    ASSERT_TRUE(delete_managed_chat_workspace(paths, " conv-1", folder + "/").has_value());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_directory(other));
    // Nothing left to delete is no error.
    EXPECT_TRUE(delete_managed_chat_workspace(paths, "conv-1", folder).has_value());
}

TEST_F(ChatWorkspaceTest, DeleteRefusesPathsOfOtherConversationsAndTheRoots) {
    const std::string folder = ensure_managed_chat_workspace(paths, "conv-1").value();
    const std::string other = ensure_managed_chat_workspace(paths, "conv-2").value();
    const std::string refused = "Refusing to delete a workspace that is not managed by this chat.";
    // `folder/..` resolves to the chats root and `folder/sub` lies inside the right folder, but
    // only the conversation's folder itself matches. Paths that do not exist get the same refusal.
    for (const std::string& path :
         {other, chats.string(), chats.parent_path().string(), folder + "/..", folder + "/sub",
          (temp / "elsewhere").string(), std::string("/")}) {
        auto deleted = delete_managed_chat_workspace(paths, "conv-1", path);
        ASSERT_FALSE(deleted.has_value()) << path;
        EXPECT_EQ(deleted.error(), refused) << path;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_directory(other));
}

TEST_F(ChatWorkspaceTest, DeleteRefusesBadInput) {
    const std::string folder = ensure_managed_chat_workspace(paths, "conv-1").value();
    // With its dots resolved, conv-1/../conv-2 would name another conversation's folder, so the id
    // is refused by its form even though the path is the right one for conv-1.
    const std::pair<std::pair<const char*, std::string>, const char*> cases[] = {
        {{"", folder}, "Conversation id is required."},
        {{"..", folder}, "Conversation id is not a safe workspace identifier."},
        {{"conv-1/../conv-2", folder}, "Conversation id is not a safe workspace identifier."},
        {{"conv-1", "   "}, "Workspace path is required."},
    };
    for (const auto& [input, message] : cases) {
        auto deleted = delete_managed_chat_workspace(paths, input.first, input.second);
        ASSERT_FALSE(deleted.has_value()) << input.first;
        EXPECT_EQ(deleted.error(), message);
    }
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ChatWorkspaceTest, DeleteRefusesAFileInPlaceOfTheFolder) {
    fs::create_directories(chats);
    write_file(chats / "conv-1");
    auto deleted = delete_managed_chat_workspace(paths, "conv-1", (chats / "conv-1").string());
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), "Managed chat workspace path is not a directory.");
    EXPECT_TRUE(fs::is_regular_file(chats / "conv-1"));
}

TEST_F(ChatWorkspaceTest, DeletingThroughALinkRemovesTheLinkOnly) {
    const std::string folder = ensure_managed_chat_workspace(paths, "conv-1").value();
    write_file(fs::path(folder) / "keep.txt");
    const fs::path link = temp / "link-to-chat";
    // The link lies outside the managed root but resolves to the conversation's folder, which is
    // enough for the check to pass. What is removed is the path as given, so the folder and its
    // file remain.
    fs::create_directory_symlink(folder, link);

    ASSERT_TRUE(delete_managed_chat_workspace(paths, "conv-1", link.string()).has_value());
    // `symlink_status` looks at the link itself; a plain `exists` follows it and would also report
    // a link with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "keep.txt"));
}

TEST_F(ChatWorkspaceTest, APlantedLinkInPlaceOfTheFolderDoesNotLeadTheDeletionOutside) {
    const fs::path outside = temp / "outside";
    fs::create_directories(outside);
    write_file(outside / "precious.txt");
    fs::create_directories(chats);
    // Here the managed path itself is the link. The call reports success, but must not follow the
    // link into its target.
    fs::create_directory_symlink(outside, chats / "conv-1");

    ASSERT_TRUE(
        delete_managed_chat_workspace(paths, "conv-1", (chats / "conv-1").string()).has_value());
    EXPECT_TRUE(fs::is_regular_file(outside / "precious.txt"));
}

// A folder on the way flipped between a link to the managed chats and one to another folder
// holding a "conv-1" of its own: the deletion removes only what was checked.
TEST_F(ChatWorkspaceTest, ALinkFlippedAfterTheCheckDoesNotLeadTheDeletionElsewhere) {
    const fs::path victim = temp / "victim";
    fs::create_directories(victim / "conv-1");
    write_file(victim / "conv-1" / "precious.txt");
    fs::create_directories(chats);
    const fs::path via = temp / "via";
    fs::create_directory_symlink(chats, via);
    std::atomic<bool> stop = false;
    // Builds each new link under a spare name and renames it over `via`, which replaces the old
    // one in a single step. The error codes keep failed steps from throwing, since an exception
    // leaving the thread would end the program.
    std::thread flipper([&] {
        const fs::path fresh = temp / "via.next";
        std::error_code error;
        for (bool out = true; !stop.load(); out = !out) {
            fs::remove(fresh, error);
            fs::create_directory_symlink(out ? victim : chats, fresh, error);
            fs::rename(fresh, via, error);
        }
    });
    // Many rounds, because a flip has to fall between check and removal to matter. Each round
    // recreates the folder, and the deletion's result is ignored: a refusal while `via` leads to
    // the victim is as valid as a success.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(ensure_managed_chat_workspace(paths, "conv-1").has_value());
        (void)delete_managed_chat_workspace(paths, "conv-1", (via / "conv-1").string());
        if (!fs::is_regular_file(victim / "conv-1" / "precious.txt")) {
            // `FAIL` returns from the test, and destroying a thread that is still joinable ends
            // the program, so the flipper is stopped and joined first.
            stop.store(true);
            flipper.join();
            FAIL() << "the other folder was deleted after " << i << " deletions";
        }
    }
    stop.store(true);
    flipper.join();
}

TEST(WorkspacePathStatus, ReportsExistenceAndKind) {
    TempDir temp;
    write_file(temp / "file.txt");
    fs::create_directory(temp / "dir");
    fs::create_directory_symlink(temp / "dir", temp / "dir-link");
    fs::create_symlink(temp / "missing", temp / "dangling");

    struct Case {
        std::string path;
        bool exists;
        bool is_directory;
    };
    // A link counts as its target: dir-link is a directory, and a dangling link does not exist. A
    // missing parent, as in missing/deeper, also gives a plain `false` and no error. Spaces around
    // a path are trimmed.
    const Case cases[] = {
        {"", false, false},
        {"  \t ", false, false},
        {(temp / "file.txt").string(), true, false},
        {(temp / "dir").string(), true, true},
        {"  " + (temp / "dir").string() + "  ", true, true},
        {(temp / "dir-link").string(), true, true},
        {(temp / "dangling").string(), false, false},
        {(temp / "missing" / "deeper").string(), false, false},
    };
    for (const auto& c : cases) {
        auto status = workspace_path_status(c.path);
        ASSERT_TRUE(status.has_value()) << c.path << ": " << status.error();
        EXPECT_EQ(status->exists, c.exists) << c.path;
        EXPECT_EQ(status->is_directory, c.is_directory) << c.path;
    }
}

TEST(WorkspacePathStatus, FailsBelowARegularFile) {
    TempDir temp;
    write_file(temp / "file.txt");
    // The parent exists but cannot hold children, which the system reports differently from a
    // missing path, so this is an error and not `exists` false.
    auto status = workspace_path_status((temp / "file.txt" / "child").string());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "Failed to check folder: Not a directory");
}

TEST(WorkspacePathStatus, WritesCamelCaseKeys) {
    EXPECT_EQ(to_json_text(json::write(WorkspacePathStatus{true, false})),
              R"({"exists":true,"isDirectory":false})");
}

TEST(CurrentWorkspace, StartsEmptyAndKeepsTheCanonicalFolder) {
    TempDir temp;
    fs::create_directories(temp / "proj" / "src");
    write_file(temp / "file.txt");
    fs::create_directory_symlink(temp / "proj", temp / "proj-link");
    WorkspaceState state;
    EXPECT_FALSE(get_workspace(state).has_value());

    // Goes through a link and back up with `..`; what is stored is the resolved folder, proj, with
    // neither in its path.
    ASSERT_TRUE(set_workspace(state, (temp / "proj-link" / "src" / "..").string()).has_value());
    EXPECT_EQ(get_workspace(state), fs::canonical(temp / "proj").string());

    // Failures keep the previous workspace.
    auto file = set_workspace(state, (temp / "file.txt").string());
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), "Path is not a directory");
    auto missing = set_workspace(state, (temp / "missing").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Invalid path: No such file or directory");
    EXPECT_EQ(get_workspace(state), fs::canonical(temp / "proj").string());
}

TEST(CurrentWorkspace, ResolvesARelativePathAgainstTheWorkingDirectory) {
    TempDir temp;
    fs::create_directories(temp / "proj");
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    WorkspaceState state;
    const auto stored = set_workspace(state, "proj");
    // The working directory belongs to the whole process, so it is put back before an assertion
    // can leave the test. The workspace still names the right folder afterwards, because the path
    // was resolved when it was set.
    fs::current_path(before);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(get_workspace(state), fs::canonical(temp / "proj").string());
}

}  // namespace
}  // namespace tarn::workspace
