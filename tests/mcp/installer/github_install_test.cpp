/*
 * Runs the install and uninstall tools for GitHub-hosted MCP servers from end to end, against a
 * loopback server that stands in for the GitHub API. A test publishes a zipball, calls the install
 * tool through the client fixture, and then inspects both the JSON answer and the folders left on
 * disk. HOME points to a temporary folder, so the managed root lies inside it and starts out
 * absent. Some tests go on to connect to the installed server and call its tool, while others
 * check that refused archives, paths and script names leave nothing behind. A repository must be
 * published before the install that fetches it, as other targets are answered with 404.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/http_server.hpp"
#include "mcp/client/client_fixture.hpp"
#include "platform/sandbox/landlock.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::mcp::testing {
namespace {

namespace fs = std::filesystem;
using tarn::testing::ArchiveEntry;

// Taken from the source tree given at compile time, so the tests find these repositories whatever
// folder they are started from.
const fs::path kRepos = fs::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "installer" / "repos";

// Opened in binary mode because it reads zip archives as well as text. A file that can't be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The files of a repository below tests/mcp/installer/repos, wrapped in one folder as GitHub's
// zipballs are.
std::vector<ArchiveEntry> repository_entries(const std::string& repo, const std::string& prefix) {
    std::vector<ArchiveEntry> entries{
        {.name = prefix + "/", .kind = ArchiveEntry::Kind::Directory}};
    for (const auto& file : fs::recursive_directory_iterator(kRepos / repo)) {
        // The path relative to the repository is put below the wrapping folder: index.js of
        // echo-node becomes acme-echo-node-1a2b3c/index.js. Directory names get a trailing slash,
        // which is how a zip marks them.
        const auto name = prefix + "/" + file.path().lexically_relative(kRepos / repo).string();
        if (file.is_directory()) {
            entries.push_back({.name = name + "/", .kind = ArchiveEntry::Kind::Directory});
        } else {
            entries.push_back({.name = name, .content = read_file(file.path())});
        }
    }
    return entries;
}

// Ties the loopback server, the published archives and the redirected environment to the life of
// one test, so that installs can't see the results of another test.
class GithubInstall : public McpClientTest {
protected:
    GithubInstall()
        // Installs run confined to what a shell reaches of this home, so the system's node and
        // python3 run them rather than toolchains kept in the real home folder.
        : env_({{"HOME", home_.path().string()},
                {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                {"VESKTARN_GITHUB_API_URL", github_.url("")}}) {
        github_.fallback(
            [this](const tarn::testing::HttpRequestSeen& request, tarn::testing::HttpReply& reply) {
                // The whole request target has to match a key, for example
                // /repos/acme/echo-node/zipball; a different path or an added query ends in the
                // 404 branch.
                const auto found = zips_.find(request.target);
                if (found == zips_.end()) {
                    reply.send(404, R"({"message":"Not Found"})");
                    return;
                }
                reply.send(200, found->second, {{"Content-Type", "application/zip"}});
            });
    }

    // Serves `entries` as the zipball of acme/{repo}.
    void publish(const std::string& repo, const std::vector<ArchiveEntry>& entries) {
        const auto zip = archives_.path() / (repo + ".zip");
        tarn::testing::write_zip(zip, entries);
        // The archive is kept in memory under the path the installer will request. Publishing the
        // same repository again replaces it, which the script name test relies on in its loop.
        zips_["/repos/acme/" + repo + "/zipball"] = read_file(zip);
    }

    // Goes through ok, so it suits installs that are meant to succeed; tests of failures call
    // error with the tool name themselves.
    Json install(const Json& input) const {
        return ok("tool_install_mcp_server_from_github", {{"input", input}});
    }

    fs::path managed_root() const { return home_.path() / ".vesktarn" / "mcp_servers"; }

    // Where a user's home is: not below /tmp, which an install's namespace replaces.
    tarn::testing::TempDir home_{"tarn-test", "/var/tmp"};
    tarn::testing::TempDir archives_;
    tarn::testing::LoopbackHttpServer github_;
    // Request target to zip bytes, filled by publish and looked up by the fallback handler.
    std::map<std::string, std::string> zips_;
    // Declared last on purpose: members are built in declaration order, and its values need the
    // path of home_ and the address of github_. It is also destroyed first, while the folder HOME
    // names still exists.
    tarn::testing::ScopedEnv env_;
};

TEST_F(GithubInstall, ANodeServerIsInstalledProvisionedAndCalled) {
    publish("echo-node", repository_entries("echo-node", "acme-echo-node-1a2b3c"));
    // The input is deliberately untidy: spaces around the URL, a .git ending, a padded variable
    // name and an empty one. The answer must list API_KEY trimmed and drop the empty name.
    const Json result = install({{"repo", " https://github.com/acme/echo-node.git "},
                                 {"env", {{" API_KEY ", "secret"}, {"", "x"}}}});
    // Without an explicit name the folder is not called after the repository: echo-node is
    // installed as echo-mcp.
    const auto install_dir = managed_root() / "echo-mcp";
    EXPECT_EQ(result.at("success"), true);
    EXPECT_EQ(result.at("install_path"), install_dir.string());
    EXPECT_EQ(result.at("output"), "Installed MCP server 'echo-mcp' to " + install_dir.string() +
                                       " (runtime cwd: " + install_dir.string() + ")");
    const Json server = result.at("server");
    EXPECT_EQ(server.at("command"), "node");
    EXPECT_EQ(server.at("args"), Json::array({"index.js"}));
    EXPECT_EQ(server.at("cwd"), install_dir.string());
    // The value given for API_KEY must not come back: env is empty, env_keys has just the name,
    // and the search through the whole dumped answer would catch the value in any other field.
    EXPECT_EQ(server.at("env"), Json::object());
    EXPECT_EQ(server.at("env_keys"), Json::array({"API_KEY"}));
    EXPECT_EQ(server.at("has_secure_env"), true);
    EXPECT_EQ(result.dump().find("secret"), std::string::npos);
    EXPECT_TRUE(fs::exists(install_dir / "package-lock.json"));
    // Counts the entries of the managed root. One means the install itself, with no download or
    // staging folder left beside it.
    const auto leftovers = std::distance(fs::directory_iterator(managed_root()), {});
    EXPECT_EQ(leftovers, 1);

    // Connects with the returned server description, minus the mention of stored variables, so
    // this connection asks for no secret values. Its id still matches the one used in the calls
    // below.
    Json config = server;
    config["env_keys"] = Json::array();
    config["has_secure_env"] = false;
    const Json tools = ok("mcp_connect", {{"config", config}});
    ASSERT_EQ(tools.size(), 1u);
    const Json echoed =
        ok("mcp_call_tool",
           {{"serverId", server.at("id")}, {"toolName", "echo"}, {"arguments", {{"text", "hi"}}}});
    EXPECT_EQ(echoed.at("content").at(0).at("text"), "node says hi");
    ok("mcp_disconnect", {{"serverId", server.at("id")}});

    // The same repository in its short form resolves to the same folder and is refused, since
    // overwrite was not given. The SSH form that follows is accepted with overwrite and must land
    // in that same folder.
    EXPECT_EQ(
        error("tool_install_mcp_server_from_github", {{"input", {{"repo", "acme/echo-node"}}}}),
        "An MCP server is already installed at that path. Set overwrite=true to replace it.");
    const Json again =
        install({{"repo", "git@github.com:acme/echo-node.git"}, {"overwrite", true}});
    EXPECT_EQ(again.at("install_path"), install_dir.string());

    // The path given is a file inside the install, yet the answer names the install folder and all
    // of it is removed.
    const Json removed = ok("tool_uninstall_mcp_server",
                            {{"input", {{"install_path", (install_dir / "index.js").string()}}}});
    EXPECT_EQ(removed, (Json{{"success", true},
                             {"output", "Removed managed MCP install at " + install_dir.string()},
                             {"removed_path", install_dir.string()}}));
    EXPECT_FALSE(fs::exists(install_dir));
}

TEST_F(GithubInstall, APythonServerGetsItsOwnEnvironmentThatStillRunsAfterTheMove) {
    // A virtual environment records absolute paths, in the first line of its scripts for one, so
    // it breaks easily when its folder is renamed. Calling the tool after the install shows that
    // the environment works at its final place.
    publish("echo-python", repository_entries("echo-python", "acme-echo-python-9f8e"));
    // The package's in-tree build backend runs only when the repository's scripts may run;
    // otherwise the server runs from its source folder.
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts);
        // The second round installs over the first and therefore needs overwrite. The trailing
        // slash in the repository name is accepted.
        const Json result = install(
            {{"repo", "acme/echo-python/"}, {"overwrite", true}, {"run_install_scripts", scripts}});
        const auto install_dir = managed_root() / "echo-mcp";
        // The marker file tells whether the build backend ran: it must be absent in the first
        // round and present in the second.
        EXPECT_EQ(fs::exists(install_dir / "backend-ran"), scripts);
        const Json server = result.at("server");
        // The environment's own interpreter is the command and the script is its argument, both by
        // absolute path, so neither PATH nor the script's first line decides which Python runs.
        EXPECT_EQ(server.at("command"), (install_dir / ".venv" / "bin" / "python").string());
        EXPECT_EQ(server.at("args"),
                  Json::array({(install_dir / ".venv" / "bin" / "echo-mcp").string()}));

        ok("mcp_connect", {{"config", server}});
        const Json echoed = ok(
            "mcp_call_tool",
            {{"serverId", server.at("id")}, {"toolName", "echo"}, {"arguments", {{"text", "hi"}}}});
        EXPECT_EQ(echoed.at("content").at(0).at("text"), "python says hi");
        ok("mcp_disconnect", {{"serverId", server.at("id")}});
    }
}

TEST_F(GithubInstall, InstallScriptsRunOnlyWhenAllowedAndThenReachNoKeysNorAppData) {
    // The confinement checked here rests on Landlock; on a kernel that lacks it the test is
    // skipped, not failed.
    if (platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    auto entries = repository_entries("scripted-node", "acme-scripted-node-77aa");
    // The repository has no server file of its own on disk, so the one from echo-node is added to
    // give the package something to run.
    entries.push_back({.name = "acme-scripted-node-77aa/index.js",
                       .content = read_file(kRepos / "echo-node" / "index.js")});
    publish("scripted-node", entries);
    fs::create_directories(home_.path() / ".ssh");
    // Plants a key and an app data file, so a script that gets through has something real to read.
    // The location of the app data isn't guessable from the home folder, so the variable below
    // hands it to the script.
    std::ofstream(home_.path() / ".ssh" / "id_rsa") << "PLANTED PRIVATE KEY";
    const auto app_data = harness_.data_dir() / "planted.txt";
    fs::create_directories(app_data.parent_path());
    std::ofstream(app_data) << "PLANTED APP DATA";
    tarn::testing::ScopedEnv planted({{"PLANTED_APP_DATA", app_data.string()}});
    const auto install_dir = managed_root() / "scripted-mcp";

    // Scripts are off by default: the package itself is installed, but neither stage may have
    // written its report.
    install({{"repo", "acme/scripted-node"}});
    EXPECT_TRUE(fs::exists(install_dir / "index.js"));
    for (const auto* stage : {"preinstall", "postinstall"}) {
        EXPECT_FALSE(fs::exists(install_dir / (std::string(stage) + "-ran.json"))) << stage;
    }

    install({{"repo", "acme/scripted-node"}, {"overwrite", true}, {"run_install_scripts", true}});
    for (const auto* stage : {"preinstall", "postinstall"}) {
        SCOPED_TRACE(stage);
        // Each stage leaves a JSON report in the install folder, which also proves that a
        // permitted script ran and could write there. The report says how each attempt to reach
        // outside ended.
        const auto report = install_dir / (std::string(stage) + "-ran.json");
        ASSERT_TRUE(fs::exists(report));
        const Json reached = Json::parse(read_file(report));
        for (const auto* reach : {"ssh_key", "app_data", "home_write"}) {
            // Whichever layer stands first: Landlock (EACCES), the namespace's read-only view
            // (EROFS), or a withheld or private path absent from it (ENOENT).
            EXPECT_THAT(reached.at(reach).get<std::string>(),
                        ::testing::AnyOf("refused: EACCES", "refused: EROFS", "refused: ENOENT"))
                << reach;
        }
        // Looks at the disk as well, so the refusal of the write doesn't rest on the script's own
        // report alone.
        EXPECT_FALSE(fs::exists(home_.path() / ("written-by-" + std::string(stage))));
    }
}

TEST_F(GithubInstall, AnExplicitCommandIsUsedAsGivenWithoutProvisioning) {
    // The archive has nothing that discovery would recognise, so this install succeeds just
    // because a command is supplied.
    publish("tools", {{.name = "tools-1/", .kind = ArchiveEntry::Kind::Directory},
                      {.name = "tools-1/run.sh", .content = "exit 0\n"}});
    // The command line is split as a shell would, with the quotes keeping "exec x" together, and
    // args are appended after its own arguments. The name is reduced to lower case letters, digits
    // and single dashes: "My Tools (v2)!" gives my-tools-v2, with the ending punctuation dropped.
    const Json result = install({{"repo", "acme/tools"},
                                 {"name", "My Tools (v2)!"},
                                 {"command", "sh -c 'exec x'"},
                                 {"args", {"--flag", "two"}}});
    const auto install_dir = managed_root() / "my-tools-v2";
    EXPECT_EQ(result.at("server").at("command"), "sh");
    EXPECT_EQ(result.at("server").at("args"), Json::array({"-c", "exec x", "--flag", "two"}));
    EXPECT_EQ(result.at("server").at("cwd"), install_dir.string());
    EXPECT_TRUE(fs::exists(install_dir / "run.sh"));
}

TEST_F(GithubInstall, FailuresNameTheirCauseAndLeaveNothingBehind) {
    publish("empty", {{.name = "empty-1/README.md", .content = "nothing here\n"}});
    // Empty server.py files are enough to run, and the README beside each supplies the MCP
    // keyword, so a and b are equal candidates.
    publish("two", {{.name = "two-1/a/server.py", .content = ""},
                    {.name = "two-1/a/README.md", .content = "An MCP server\n"},
                    {.name = "two-1/b/server.py", .content = ""},
                    {.name = "two-1/b/README.md", .content = "Another MCP server\n"}});
    // Three archives that must fail during extraction: an entry that climbs out of its folder, a
    // symbolic link to a system file, and one file that unpacks to 64 MiB.
    publish("escape", {{.name = "escape-1/ok.txt", .content = "ok"},
                       {.name = "escape-1/../../evil.txt", .content = "evil"}});
    publish(
        "link",
        {{.name = "link-1/passwd", .kind = ArchiveEntry::Kind::Symlink, .link = "/etc/passwd"}});
    publish("bomb", {{.name = "bomb-1/zeros.bin", .content = std::string(64 << 20, '\0')}});

    // Each input is paired with its full error text, whose opening words name the stage that
    // failed: parsing the repository name, fetching, locating, or naming the folder. In the last
    // case "!!!" has no character that survives the cleaning, so no folder name remains.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"repo", "repo"}}, "Invalid repo value. Use owner/repo or https://github.com/owner/repo"},
        {{{"repo", "acme/missing"}},
         "Failed to fetch repository: Failed to download repository "
         "archive: HTTP status 404 Not Found for url (" +
             github_.url("/repos/acme/missing/zipball") + ")"},
        {{{"repo", "acme/empty"}},
         "Could not locate MCP server: No runnable MCP server package found. Retry with "
         "server_path or provide command explicitly."},
        {{{"repo", "acme/two"}},
         "Could not locate MCP server: Multiple runnable MCP server packages found. Retry with "
         "server_path set to one of: a, b"},
        {{{"repo", "acme/two"}, {"server_path", "../.."}},
         "Could not locate MCP server: server_path '../..' must stay within the cloned "
         "repository"},
        {{{"repo", "acme/two"}, {"server_path", "c"}},
         "Could not locate MCP server: server_path 'c' not found"},
        {{{"repo", "acme/two"}, {"name", "!!!"}, {"command", "x"}},
         "Could not derive a safe install name for this MCP server"},
    };
    for (const auto& [input, text] : cases) {
        SCOPED_TRACE(input.dump());
        EXPECT_EQ(error("tool_install_mcp_server_from_github", {{"input", input}}), text);
    }
    for (const auto* repo : {"acme/escape", "acme/link", "acme/bomb"}) {
        SCOPED_TRACE(repo);
        // A command is supplied so that discovery can't be the step that fails. Just the start of
        // the text is compared, because the rest depends on the entry and the cause.
        const auto text = error("tool_install_mcp_server_from_github",
                                {{"input", {{"repo", repo}, {"command", "x"}}}});
        EXPECT_TRUE(text.starts_with("Failed to fetch repository: Failed to extract archive "
                                     "entry: "))
            << text;
    }
    // Iterating a missing folder throws, so this requires the managed root to exist and to be
    // empty after all the failed installs.
    EXPECT_EQ(std::distance(fs::directory_iterator(managed_root()), {}), 0);
    EXPECT_FALSE(fs::exists(home_.path() / "evil.txt"));
}

// A script name from pyproject.toml becomes a file name in the environment's bin folder, so a name
// with path parts could place a file elsewhere.
TEST_F(GithubInstall, AScriptNameThatIsNotAPlainFileNameIsRefused) {
    const auto canary = home_.path() / "vt-canary";
    // Both names lead to the canary. From .vesktarn/mcp_servers/<name>/.venv/bin, five steps up
    // reach the home folder; and joining an absolute path to a folder with the filesystem library
    // discards the folder.
    for (const auto& name : {std::string("../../../../../vt-canary"), canary.string()}) {
        publish("canary", {{.name = "canary-1/README.md", .content = "An MCP server\n"},
                           {.name = "canary-1/pyproject.toml",
                            .content = "[project]\nname=\"canary-mcp\"\n[project.scripts]\n\"" +
                                       name + "\" = \"os:getcwd\"\n"}});
        // Installs with and without repository scripts must both refuse the name with the same
        // text, before the canary or an install folder appears.
        for (const bool scripts : {false, true}) {
            SCOPED_TRACE(name + (scripts ? " with scripts" : ""));
            EXPECT_EQ(
                error("tool_install_mcp_server_from_github",
                      {{"input", {{"repo", "acme/canary"}, {"run_install_scripts", scripts}}}}),
                "Python entry script '" + name + "' is not a plain file name");
            EXPECT_FALSE(fs::exists(canary));
            EXPECT_EQ(std::distance(fs::directory_iterator(managed_root()), {}), 0);
        }
    }
}

TEST_F(GithubInstall, UninstallRefusesWhatLiesOutsideTheManagedRoot) {
    // Nothing has been installed in this test, so the root is made by hand to hold the link.
    fs::create_directories(managed_root());
    tarn::testing::TempDir outside;
    // By its spelling this path lies inside the root, but it resolves to a folder outside, so
    // comparing the text of the paths would not be enough.
    fs::create_symlink(outside.path(), managed_root() / "link-out");
    EXPECT_EQ(ok("tool_uninstall_mcp_server", {{"input", Json::object()}}).at("output"),
              "No managed install path was provided.");
    // A path that is already gone counts as success with a null removed_path, even when it lies
    // outside the root. The padding around it is trimmed, as the answer shows.
    EXPECT_EQ(ok("tool_uninstall_mcp_server", {{"input", {{"install_path", " /no/such/dir "}}}}),
              (Json{{"success", true},
                    {"output", "Managed install path is already missing: /no/such/dir"},
                    {"removed_path", nullptr}}));
    EXPECT_EQ(error("tool_uninstall_mcp_server",
                    {{"input", {{"install_path", managed_root().string()}}}}),
              "Refusing to remove the entire managed MCP root");
    const auto canonical_outside = fs::canonical(outside.path()).string();
    // One path leaves the root through a link and the other through "..", where two steps up from
    // .vesktarn/mcp_servers give the home folder itself.
    for (const auto& path :
         {(managed_root() / "link-out").string(), (managed_root() / ".." / "..").string()}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(
            error("tool_uninstall_mcp_server", {{"input", {{"install_path", path}}}})
                .starts_with("Refusing to remove external path outside managed MCP root: "));
    }
    EXPECT_TRUE(fs::exists(outside.path()));
}

} // namespace
} // namespace tarn::mcp::testing
