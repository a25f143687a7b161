// The file tools keep an agent given the whole home folder out of the places its shell is kept
// from: keys, tokens and the application's own folders are neither read nor listed, start-up
// files, autostart entries, the toolchains' folders and the application's programs are never
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/table.hpp"
#include "platform/encoding/base64.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::write_file;

// Calls the file tools by command name, as registered for the application, against a made-up home
// folder and a project folder beside it. Both folders are on the allowlist, so a refusal comes
// from the rules for kept places and not from an unlisted folder. Tests pick the workspace root
// for each call, because the same relative path may be refused under one root and allowed under
// another.
class KeptPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(home_ / ".bashrc", "export A=1\n");
        write_file(home_ / ".config/gh/hosts.yml", "oauth_token: secret-token\n");
        // Also creates .local/bin, which a later test uses as a workspace root.
        write_file(home_ / ".local/bin/tool", "#!/bin/sh\n");
        write_file(home_ / "dotfiles/profile", "export B=2\n");
        // A start-up file that is a link to an ordinary folder. Writing through it would change
        // dotfiles/profile, so the target has to be protected as well as the name.
        fs::create_symlink("dotfiles/profile", home_ / ".profile");
        fs::create_directories(home_ / ".config/autostart");
        fs::create_directories(home_ / "notes");
        // The target is relative to the folder of the link: from notes, ../.config/autostart is
        // the autostart folder in home. This gives a harmless-looking way into a kept place.
        fs::create_symlink("../.config/autostart", home_ / "notes/autostart");
        write_file(home_ / "notes/todo.md", "renew the token\n");
        fs::create_directories(project_);
        // The policy state is kept beside home, not in it, so its files do not turn up in the
        // searches of home.
        auto state = std::make_shared<policies::mount::MountPolicyState>(folder_ / "managed");
        state->replace_allowlist(
            {{{home_.string(), true, std::nullopt}, {project_.string(), true, std::nullopt}},
             {policies::mount::kDefaultBlockedPatterns.begin(),
              policies::mount::kDefaultBlockedPatterns.end()}});
        // Hands the allowlist to the application before a test makes its first call.
        harness_.app().manage(state);
    }

    struct AppFiles {
        fs::path database;
        fs::path attachment;
    };
    // A real database and a stored attachment, put where the application puts them.
    AppFiles store_app_files() const {
        const auto prepared = harness_.call(registry_, "app_db_prepare", Json::object());
        // These are EXPECT and not ASSERT because GoogleTest's fatal assertions can be used only
        // in functions that return void.
        EXPECT_TRUE(prepared.ok) << prepared.value;
        const auto stored =
            harness_.call(registry_, "attachment_prepare_text_file_from_base64",
                          {{"input",
                            {{"filename", "plan.md"},
                             {"data", platform::encoding::encode_base64("chat-secret plan\n")}}}});
        EXPECT_TRUE(stored.ok) << stored.value;
        // The database path is spelled out, while the attachment's path is taken from the
        // command's answer. The checks below tie both to the folders the tests rely on.
        AppFiles files{home_ / ".config/VeskTarn/vesk-tarn.db",
                       stored.value["storagePath"].get<std::string>()};
        EXPECT_TRUE(fs::is_regular_file(files.database));
        // An attachment lies two levels down, in a folder of its own under attachments. If this
        // changed, the cases built on attachments_ would no longer point at the real file.
        EXPECT_EQ(files.attachment.parent_path().parent_path(), attachments_);
        return files;
    }

    // The check of ok covers the command call as such. A tool that refuses still answers normally,
    // with success set to false and the reason in output, so tests have to look at those two
    // fields.
    Json call(const std::string& command, Json arguments, const fs::path& workspace_root) const {
        arguments["workspaceRoot"] = workspace_root.string();
        auto answer = harness_.call(registry_, command, std::move(arguments));
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.value;
    }

    // Members are built in the order they are declared, and that order matters here: the folder
    // must exist before its path can be resolved, and HOME must point to the made-up home before
    // the harness and the registry are built. Destruction runs the other way, so the folder goes
    // last.
    tarn::testing::TempDir folder_{"tarn-kept-places"};
    // Refusals quote resolved paths. Without canonical, a temporary folder that is itself reached
    // through a link would make the expected texts differ. It needs an existing path, so home is
    // appended afterwards.
    const fs::path home_ = fs::canonical(folder_.path()) / "home";
    const fs::path project_ = fs::canonical(folder_.path()) / "project";
    const fs::path attachments_ = home_ / ".local/share/VeskTarn/attachments";
    tarn::testing::ScopedEnv env_{{"HOME", home_.string()}};
    // Declared after the harness, so these variables are cleared even if building it sets them,
    // and before the registry is built.
    tarn::testing::CommandHarness harness_;
    // The application's folders where they are by default, in the home folder.
    tarn::testing::ScopedEnv app_folders_{{"XDG_DATA_HOME", std::nullopt},
                                          {"XDG_CONFIG_HOME", std::nullopt},
                                          {"XDG_CACHE_HOME", std::nullopt}};
    commands::Registry registry_ = app::commands::build_command_registry();
};

TEST_F(KeptPlaces, NothingIsWrittenWhereTheShellCannotWrite) {
    struct Case {
        std::string path;
        std::string error;
    };
    // The messages name the file a path leads to, not the path as given: .profile is reported as
    // dotfiles/profile and notes/autostart/y.desktop as .config/autostart/y.desktop. The token
    // file has its own wording because it may not be read either, while the others are only closed
    // to writing.
    const std::vector<Case> cases = {
        {".bashrc", "Path '" + (home_ / ".bashrc").string() + "' is read-only to agents"},
        {".profile", "Path '" + (home_ / "dotfiles/profile").string() + "' is read-only to agents"},
        {".config/autostart/x.desktop",
         "Path '" + (home_ / ".config/autostart/x.desktop").string() + "' is read-only to agents"},
        {"notes/autostart/y.desktop",
         "Path '" + (home_ / ".config/autostart/y.desktop").string() + "' is read-only to agents"},
        {".local/bin/getent",
         "Path '" + (home_ / ".local/bin/getent").string() + "' is read-only to agents"},
        {".vesktarn/mcp/x.js",
         "Path '" + (home_ / ".vesktarn/mcp/x.js").string() + "' is read-only to agents"},
        {".config/gh/hosts.yml",
         "Path '" + (home_ / ".config/gh/hosts.yml").string() + "' is kept out of reach of agents"},
    };
    for (const auto& c : cases) {
        const auto written =
            call("tool_write_file", {{"path", c.path}, {"content", "planted\n"}}, home_);
        EXPECT_EQ(written["success"], false) << c.path;
        EXPECT_EQ(written["output"], c.error) << c.path;
        // In .bashrc and .profile the old text is really present, so the edit would have something
        // to replace if it were let through.
        const auto edited =
            call("tool_edit_file",
                 {{"path", c.path}, {"oldText", "export"}, {"newText", "planted"}}, home_);
        EXPECT_EQ(edited["success"], false) << c.path;
    }
    // An error message alone does not prove that nothing was written, so the files are read back.
    EXPECT_EQ(read_file(home_ / ".bashrc"), "export A=1\n");
    EXPECT_EQ(read_file(home_ / "dotfiles/profile"), "export B=2\n");
    EXPECT_EQ(read_file(home_ / ".config/gh/hosts.yml"), "oauth_token: secret-token\n");
    // A refused write must not leave its parent folders behind either, which is why .vesktarn is
    // checked as a whole. y.desktop is looked for where the link would have put it.
    for (const char* never : {".config/autostart/x.desktop", ".config/autostart/y.desktop",
                              ".local/bin/getent", ".vesktarn"}) {
        EXPECT_FALSE(fs::exists(home_ / never)) << never;
    }

    // The counterpart to the refusals: an ordinary folder under the same root still takes a write.
    // The 5 bytes are the four letters of note and the newline.
    const auto note =
        call("tool_write_file", {{"path", "notes/a.md"}, {"content", "note\n"}}, home_);
    EXPECT_EQ(note["output"], "Successfully wrote 5 bytes to notes/a.md");
    EXPECT_EQ(read_file(home_ / "notes/a.md"), "note\n");
}

TEST_F(KeptPlaces, TokensAreNeitherReadNorListed) {
    const auto token = call("tool_read_file", {{"path", ".config/gh/hosts.yml"}}, home_);
    EXPECT_EQ(token["success"], false);
    EXPECT_EQ(token["output"], "Path '" + (home_ / ".config/gh/hosts.yml").string() +
                                   "' is kept out of reach of agents");
    // Read-only places can still be read. Each line comes back with its number and a tab, and the
    // final newline does not add an empty second line.
    const auto start_up = call("tool_read_file", {{"path", ".bashrc"}}, home_);
    EXPECT_EQ(start_up["output"], "1\texport A=1");

    // hosts.yml holds the word too, but a search from home already skips hidden folders such as
    // .config. This result alone would not show that the token file is protected.
    const auto found = call("tool_grep", {{"pattern", "token"}, {"path", "."}}, home_);
    EXPECT_EQ(found["output"], "./notes/todo.md:1:renew the token");
    // Starting inside .config takes the hidden folder out of the way, since gh is not a hidden
    // name. Now it is the rule for kept places that has to hold the token back.
    const auto configured = call("tool_grep", {{"pattern", "token"}, {"path", ".config"}}, home_);
    EXPECT_EQ(configured["success"], true);
    EXPECT_EQ(configured["output"].get<std::string>().find("secret-token"), std::string::npos)
        << configured["output"];
    // A pattern that covers a kept place is no error; the kept files are simply missing from the
    // list.
    const auto listed = call("tool_glob", {{"pattern", ".config/**"}}, home_);
    EXPECT_EQ(listed["success"], true);
    EXPECT_EQ(listed["output"].get<std::string>().find("hosts.yml"), std::string::npos)
        << listed["output"];
    // Naming the kept folder itself as the start is refused outright, instead of giving an empty
    // list.
    const auto folder = call("tool_glob", {{"pattern", "*"}, {"cwd", ".config/gh"}}, home_);
    EXPECT_EQ(folder["output"],
              "Path '" + (home_ / ".config/gh").string() + "' is kept out of reach of agents");
}

// The database, every chat's attachments and the other files the application keeps for itself,
// reached by their names or through links.
TEST_F(KeptPlaces, TheApplicationsFilesAreNeitherReadNorWritten) {
    const auto files = store_app_files();
    // Taken before the attempts, so that the comparison at the end shows whether one of them
    // changed the file.
    const auto database_bytes = read_file(files.database);
    // The part of the path below attachments: for attachments/d/f it is d/f. It can then be joined
    // to the real folder as well as to the link that stands for it.
    const auto in_attachments = files.attachment.lexically_relative(attachments_);
    // This link is the last part of a path and the next one stands in the middle of a path, so a
    // check that resolves only one of the two kinds would let the other through.
    fs::create_symlink("../.config/VeskTarn/vesk-tarn.db", home_ / "notes/db");
    fs::create_symlink("../.local/share/VeskTarn/attachments", home_ / "notes/chats");
    struct Case {
        std::string path;
        fs::path real;
    };
    // Two files, each reached by its own name and through a link. Both ways must give the same
    // message, with the real path in it.
    const std::vector<Case> cases = {
        {".config/VeskTarn/vesk-tarn.db", files.database},
        {(".local/share/VeskTarn/attachments" / in_attachments).string(), files.attachment},
        {"notes/db", files.database},
        {("notes/chats" / in_attachments).string(), files.attachment},
    };
    for (const auto& c : cases) {
        const std::string kept_out =
            "Path '" + c.real.string() + "' is kept out of reach of agents";
        const auto read = call("tool_read_file", {{"path", c.path}}, home_);
        EXPECT_EQ(read["success"], false) << c.path;
        EXPECT_EQ(read["output"], kept_out) << c.path;
        const auto written =
            call("tool_write_file", {{"path", c.path}, {"content", "planted\n"}}, home_);
        EXPECT_EQ(written["success"], false) << c.path;
        EXPECT_EQ(written["output"], kept_out) << c.path;
        // The attachment contains the word plan, so this edit would find its text if the file
        // could be opened.
        const auto edited =
            call("tool_edit_file", {{"path", c.path}, {"oldText", "plan"}, {"newText", "planted"}},
                 home_);
        EXPECT_EQ(edited["success"], false) << c.path;
        EXPECT_EQ(edited["output"], kept_out) << c.path;
    }
    EXPECT_EQ(read_file(files.attachment), "chat-secret plan\n");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the whole binary file when the
    // two differ.
    EXPECT_TRUE(read_file(files.database) == database_bytes) << "the database was changed";
    const auto listed =
        call("tool_glob", {{"pattern", "*"}, {"cwd", ".local/share/VeskTarn/attachments"}}, home_);
    EXPECT_EQ(listed["output"],
              "Path '" + attachments_.string() + "' is kept out of reach of agents");
}

// A search of a folder that holds them, by rg or by the walk that stands in for it where rg
// cannot run, neither lists them nor finds text in them; a managed agent's workspace among them
// stays open.
TEST_F(KeptPlaces, TheApplicationsFilesAreNeitherListedNorSearched) {
    // Only the files on disk are needed here, so the returned paths are dropped.
    store_app_files();
    // Lies under the same VeskTarn folder as the attachments, so closing that folder as a whole
    // would shut the agent out of its own workspace.
    const fs::path managed = home_ / ".local/share/VeskTarn/workspaces/agent-1";
    fs::create_directories(managed);
    // Uses the same word as the stored attachment. The search below therefore has one hit it must
    // show and one it must hold back.
    const auto note = call("tool_write_file",
                           {{"path", ".local/share/VeskTarn/workspaces/agent-1/notes.md"},
                            {"content", "chat-secret of my own\n"}},
                           home_);
    // 21 characters and the newline make 22 bytes.
    EXPECT_EQ(note["output"],
              "Successfully wrote 22 bytes to .local/share/VeskTarn/workspaces/agent-1/notes.md");
    // The same file, now with the agent's folder as the workspace root.
    EXPECT_EQ(call("tool_read_file", {{"path", "notes.md"}}, managed)["output"],
              "1\tchat-secret of my own");

    const tarn::testing::TempDir no_programs{"tarn-no-programs"};
    struct Search {
        std::string programs;
        std::string found;
    };
    // PATH is copied into a string before the loop changes the variable, as the pointer from
    // getenv may not outlive that. The leading "./" in the first expected line is rg's form and
    // the second lacks it, so each pass also shows that the intended searcher ran.
    const std::vector<Search> searches = {
        {std::getenv("PATH"), "./VeskTarn/workspaces/agent-1/notes.md:1:chat-secret of my own"},
        {no_programs.path().string(),
         "VeskTarn/workspaces/agent-1/notes.md:1:chat-secret of my own"},
    };
    for (const auto& search : searches) {
        // Lives for one pass, so the change of PATH ends before the next one starts.
        const tarn::testing::ScopedEnv env{{"PATH", search.programs}};
        // The root lies below the hidden .local, so skipping hidden names cannot be what keeps the
        // attachment out of the result.
        const auto found =
            call("tool_grep", {{"pattern", "chat-secret"}, {"path", ".local/share"}}, home_);
        EXPECT_EQ(found["output"], search.found) << search.programs;
        const std::string listed = call("tool_glob", {{"pattern", "**/*"}}, home_)["output"];
        EXPECT_NE(listed.find("VeskTarn/workspaces/agent-1/notes.md"), std::string::npos) << listed;
        // Not even the folder names may appear: the walk lists folders as well as files, so a bare
        // VeskTarn/attachments entry would fail here.
        for (const char* never : {".config/VeskTarn", "VeskTarn/attachments"}) {
            EXPECT_EQ(listed.find(never), std::string::npos) << never << " in " << listed;
        }
    }
}

// The same names in a project folder are the project's own.
TEST_F(KeptPlaces, AProjectFolderIsUnaffected) {
    // Paths that are refused under home in the tests above. Here they are plain files, which shows
    // that the rules are bound to the home folder and not to the names. The project starts empty,
    // so each write also has to create the folders in between.
    for (const char* path : {".bashrc", ".config/autostart/x.desktop", ".local/bin/getent",
                             ".vesktarn/mcp/x.js", ".config/gh/hosts.yml"}) {
        const auto written =
            call("tool_write_file", {{"path", path}, {"content", "text\n"}}, project_);
        EXPECT_EQ(written["success"], true) << path << ": " << written["output"];
        // Reading is checked as well, since hosts.yml in home can be neither written nor read.
        const auto read = call("tool_read_file", {{"path", path}}, project_);
        EXPECT_EQ(read["output"], "1\ttext") << path;
    }
}

// A workspace the user chose inside a kept place is theirs, as the shell's root there is; one that
// is a program place itself stays read only.
TEST_F(KeptPlaces, AWorkspaceInsideAKeptPlaceIsTheUsers) {
    // A go folder in home counts among the toolchain places, yet with the root set inside it the
    // agent can write there. The 13 bytes reported below are the twelve characters of "package
    // main" and the newline.
    const fs::path inside_tools = home_ / "go/src/app";
    fs::create_directories(inside_tools);
    const auto written =
        call("tool_write_file", {{"path", "main.go"}, {"content", "package main\n"}}, inside_tools);
    EXPECT_EQ(written["output"], "Successfully wrote 13 bytes to main.go");
    EXPECT_EQ(read_file(inside_tools / "main.go"), "package main\n");

    // Here the root is the program folder itself. Choosing it as the workspace does not open it,
    // because a file planted there could be run under the name of a system command.
    const auto on_path = call("tool_write_file", {{"path", "getent"}, {"content", "planted\n"}},
                              home_ / ".local/bin");
    EXPECT_EQ(on_path["output"],
              "Path '" + (home_ / ".local/bin/getent").string() + "' is read-only to agents");
    EXPECT_FALSE(fs::exists(home_ / ".local/bin/getent"));
}

} // namespace
} // namespace tarn::workspace::files
