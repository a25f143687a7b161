/*
 * Starts agents' containers with a real Podman engine and checks which host folders they may be
 * given. The fixture builds a throwaway home, points the environment at it and makes an allowlist;
 * request() turns a workspace and entries into a start request, and start_agent_container judges
 * the folders and runs the engine. Refusals are checked by their exact message and by the absence
 * of a container, successes by looking from inside the container and at the mounts the engine
 * reports.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "containers/fake_engine.hpp"
#include "containers/mounts/directory_mounts.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/start_container.hpp"
#include "platform/shell/paths.hpp"
#include "policies/mount/workspace_root.hpp"
#include "product/identity.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::runtime {
namespace {

namespace fs = std::filesystem;
using mounts::DirectoryAccessEntry;
using testing::run_podman;

// A home of the agents' user with keys, a shell's start file and the application's folders in it,
// and the default policy: every path admitted.
class BindSources : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& folder : {home_ / ".ssh", home_ / ".config/autostart", app_config_,
                                   managed_root_, home_ / "docs"}) {
            fs::create_directories(folder);
        }
        testing::write_file(home_ / ".ssh/id_rsa", "key\n");
        testing::write_file(home_ / ".bashrc", "echo hi\n");
        testing::write_file(app_config_ / "vesk-tarn.db", "database\n");
        allowlist_ = policies::mount::normalize_allowlist(
            {{{"*", true, std::nullopt}}, {".ssh", ".env"}}, managed_root_);
    }

    // The allowlist is copied as it stands at the call, so a test that changes allowlist_ has to
    // do so first. A helper that returns a value cannot use ASSERT, so when the mounts fail the
    // test is marked as failed and goes on with an empty list.
    AgentContainerRequest request(std::string agent_id, const fs::path& workspace,
                                  const std::vector<DirectoryAccessEntry>& entries = {}) const {
        AgentContainerRequest request;
        request.agent_id = std::move(agent_id);
        request.workspace_path = workspace.string();
        request.allowlist = allowlist_;
        request.image = testing::test_base_image();
        auto mounts = mounts::build_mounts_for_workspace(allowlist_, workspace.string(), entries);
        EXPECT_TRUE(mounts.has_value()) << mounts.error();
        request.mounts = mounts.value_or(std::vector<ContainerMount>{});
        return request;
    }

    // Podman reads the name filter as a regular expression. Without the anchors, a container whose
    // name only contains this one would be listed too. With -a a stopped container counts as well,
    // so an empty answer means that none was left behind.
    static std::string container_names(const std::string& agent_id) {
        return run_podman({"ps", "-a", "--filter",
                           "name=^" + container_name_for_bot(agent_id) + "$", "--format",
                           "{{.Names}}"})
            .standard_output;
    }

    static std::string refused(const fs::path& folder, std::string_view why) {
        return fmt::format("Folder '{}' cannot be given to an agent's container: {}",
                           folder.string(), why);
    }

    static void no_report(const std::string&, std::optional<double>, const std::string&,
                          const std::string&) {}

    // Members are initialised in the order they are declared, and these depend on it. The
    // temporary folder has to exist before fs::canonical can resolve it, and env_ has to be in
    // place before app_paths_ is asked for its folders, so that they come out under home_ and not
    // under the home of whoever runs the tests.
    testing::TempDir dir_;
    fs::path root_ = fs::canonical(dir_.path());
    fs::path home_ = root_ / "home";
    testing::ScopedEnv env_{{"HOME", home_.string()},
                            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                            {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                            {"XDG_CACHE_HOME", (home_ / ".cache").string()}};
    platform::shell::AppPaths app_paths_{product::kIdentifier};
    fs::path app_config_ = *app_paths_.app_config_dir();
    fs::path managed_root_ = *policies::mount::managed_workspace_root(app_paths_);
    policies::mount::MountAllowlist allowlist_;
};

// A listening Unix socket at `path`, as an engine's or a session bus's is.
struct ListeningSocket {
    // The address starts zeroed and at most one byte less than sun_path holds is copied, so the
    // path stays terminated. The checks are EXPECT because ASSERT cannot be used in a constructor.
    explicit ListeningSocket(const fs::path& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
    }
    // Closing the descriptor does not remove the socket's file; it stays in the temporary folder.
    ~ListeningSocket() { ::close(fd); }
    int fd;
};

TEST_F(BindSources, RefusesWhatIsKeptFromAgentsAndStartsNothing) {
    TARN_REQUIRE_PODMAN();
    fs::create_directories(root_ / "work");
    const fs::path runtime_dir = root_ / "run-user";
    fs::create_directories(runtime_dir / "bus-folder");
    const fs::path socket = root_ / "engine.sock";
    const ListeningSocket listening(socket);
    // The runtime folder is found through this variable, so the test's own folder stands for the
    // real one, and its path is known for the messages.
    testing::ScopedEnv runtime_env{{"XDG_RUNTIME_DIR", runtime_dir.string()}};
    struct Case {
        const char* agent_id;
        fs::path workspace;
        std::vector<DirectoryAccessEntry> entries;
        std::optional<fs::path> user_root;
        std::string error;
    };
    const fs::path work = root_ / "work";
    // A folder is refused for what it is, for what it lies in and for what it holds: bus-folder is
    // inside the runtime folder, while .config is refused even read-only because a bind would
    // bring the kept places below it along. The autostart folder is asked for as read_write, and
    // that is an error, not a quiet change to read-only. Where the entry is at fault the workspace
    // is the plain work folder, so the message can only be about the entry.
    const Case cases[] = {
        {"home", home_, {}, {}, refused(home_, "it is the whole system or holds the home folder")},
        {"system", "/", {}, {}, refused("/", "it is the whole system or holds the home folder")},
        {"socket", socket, {}, {}, refused(socket, "it is not a folder")},
        {"runtime-dir",
         work,
         {{runtime_dir.string(), "read_only"}},
         {},
         refused(runtime_dir, "it is kept out of reach of agents")},
        {"in-runtime-dir",
         work,
         {{(runtime_dir / "bus-folder").string(), "read_write"}},
         {},
         refused(runtime_dir / "bus-folder", "it is kept out of reach of agents")},
        // An entry is named where it led when the agent's mounts were made.
        {"engine-socket-folder",
         work,
         {{"/var/run", "read_only"}},
         {},
         refused(fs::canonical("/var/run"), "it is kept out of reach of agents")},
        {"processes",
         work,
         {{"/proc", "read_only"}},
         {},
         refused("/proc", "it is kept out of reach of agents")},
        {"config",
         work,
         {{(home_ / ".config").string(), "read_only"}},
         {},
         refused(home_ / ".config", "it holds places kept out of reach of agents")},
        {"autostart",
         work,
         {{(home_ / ".config/autostart").string(), "read_write"}},
         {},
         refused(home_ / ".config/autostart", "it is read-only to agents")},
    };
    ContainerRuntime runtime(std::nullopt);
    // Each case has its own agent id, so a container left by one case could not be taken for
    // another's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent_id);
        if (c.user_root) {
            allowlist_.allowed_roots.push_back({c.user_root->string(), false, std::nullopt});
        }
        auto start = request(c.agent_id, c.workspace, c.entries);
        if (c.user_root) {
            allowlist_.allowed_roots.pop_back();
        }
        EXPECT_EQ(start_agent_container(runtime, start, no_report), fail(c.error));
        // The engine and the runtime are asked separately: neither a container nor a record of one
        // may remain after a refusal.
        EXPECT_EQ(container_names(c.agent_id), "");
        EXPECT_FALSE(runtime.get_container_info(c.agent_id).has_value());
    }
}

// The folders are judged where they lead when the engine is about to run, after the image check
// that may take long: a link put in a saved folder's place meanwhile does not bind `/`.
TEST_F(BindSources, AFolderSwappedForALinkBeforeTheRunIsRefused) {
    TARN_REQUIRE_PODMAN();
    const fs::path podman = root_ / "engine/podman";
    const fs::path swap = root_ / "engine/swap.sh";
    // The fake engine passes its arguments on to the real Podman, but the first command other than
    // info runs the swap script before that, if there is one, and deletes it. So the swap happens
    // once, after the request was made and while the start is under way, and an info call does not
    // use it up.
    testing::write_fake_engine(
        podman, fmt::format("if [ \"$1\" != info ] && [ -f {0} ]; then . {0}; rm -f {0}; fi\n"
                            "exec {1} \"$@\"",
                            swap.string(), testing::kPodman));
    ContainerRuntime runtime(std::nullopt, {podman.string()});
    const fs::path project = root_ / "project";
    const fs::path linked = root_ / "linked";
    const fs::path shared = root_ / "shared";
    struct Case {
        const char* agent_id;
        fs::path workspace;
        std::vector<DirectoryAccessEntry> entries;
        // What the swap makes a link to `/`.
        fs::path swapped;
    };
    const Case cases[] = {
        {"swap-workspace", linked, {}, linked},
        {"swap-entry", project, {{shared.string(), "read_write"}}, shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent_id);
        // The folders are made anew for each case, as the swap script deletes one of them or the
        // link and puts a link to / in its place.
        for (const auto& folder : {project, shared, root_ / "elsewhere"}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        // After the first case this is a link to /. fs::remove_all removes a link itself and does
        // not follow it, so what it leads to is left alone.
        fs::remove_all(linked);
        fs::create_directory_symlink(root_ / "elsewhere", linked);
        // At this point the workspace or entry still leads to a harmless folder, so the request
        // and its mounts are made without an error. Only then is the swap script put where the
        // fake engine looks for it.
        auto start = request(c.agent_id, c.workspace, c.entries);
        testing::write_file(swap, fmt::format("rm -rf '{0}'; ln -s / '{0}'\n", c.swapped.string()));
        // The message names the folder that was asked for, not the / it now leads to.
        EXPECT_EQ(start_agent_container(runtime, start, no_report),
                  fail(refused(c.swapped, "it is the whole system or holds the home folder")));
        // The script deletes nothing of itself; the fake engine does so after running it. A
        // missing file therefore shows that the swap took place and that the refusal is an answer
        // to it.
        EXPECT_FALSE(fs::exists(swap));
        EXPECT_EQ(container_names(c.agent_id), "");
        (void)runtime.remove_container(c.agent_id);
    }
}

TEST_F(BindSources, AProjectInTheHomeIsBoundWhereItIs) {
    TARN_REQUIRE_PODMAN();
    // A project in a toolchain's folder is the user's to give, as it is to a host shell.
    const fs::path project = home_ / "go/src/project";
    fs::create_directories(project);
    testing::write_file(home_ / "docs/guide.txt", "guide\n");
    // Roots no container may be given whole are left out of every container.
    allowlist_.allowed_roots.push_back({home_.string(), true, std::nullopt});
    allowlist_.allowed_roots.push_back({app_config_.string(), false, std::nullopt});
    ContainerRuntime runtime(std::nullopt);
    // The home is itself refused as a workspace in the test above, but folders inside it can be
    // given: the project as the workspace and docs as a read-only entry.
    auto start = request("home-project", project, {{(home_ / "docs").string(), "read_only"}});
    const auto info = start_agent_container(runtime, start, no_report);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->workspace_host, project.string());
    const auto name = container_name_for_bot("home-project");
    // One command covers both directions: it writes into the workspace, reads from the entry and
    // lists /mounts, where nothing but docs may show up.
    const auto inside = run_podman(
        {"exec", name, "sh", "-c",
         "echo made > /workspace/made.txt && cat /mounts/docs/guide.txt && ls -a /mounts"});
    EXPECT_EQ(inside.standard_output, "guide\n.\n..\ndocs\n") << inside.standard_error;
    // The file appears on the host, so the workspace is a bind of the project itself and not a
    // copy.
    EXPECT_EQ(testing::read_file(project / "made.txt"), "made\n");
    // An allowed root is mounted at its host path and would not show under /mounts, so the engine
    // is asked for the source of each mount.
    const auto sources = run_podman(
        {"container", "inspect", "--format", "{{range .Mounts}}{{.Source}}\n{{end}}", name});
    std::vector<std::string> listed;
    std::istringstream lines(sources.standard_output);
    // The template ends each source with a newline, and blank lines in the output are not sources.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            listed.push_back(line);
        }
    }
    // The test does not depend on the order in which the engine lists mounts. Sorted, docs comes
    // before go/src/project, which is the order expected below.
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{(home_ / "docs").string(), project.string()}));
    (void)runtime.remove_container("home-project");
}

// The managed workspaces root holds every managed agent's and chat's workspace: an agent is given
// its own and never the root.
TEST_F(BindSources, AnAgentDoesNotSeeAnotherAgentsManagedWorkspace) {
    TARN_REQUIRE_PODMAN();
    const fs::path managed = managed_root_ / "agent-a";
    fs::create_directories(managed);
    testing::write_file(managed / "marker", "a's notes\n");
    const fs::path project = root_ / "project-c";
    fs::create_directories(project);
    ContainerRuntime runtime(std::nullopt);
    // Both containers are up at the same time when the files are read, so agent-c is tested while
    // agent-a's workspace is in use.
    ASSERT_TRUE(start_agent_container(runtime, request("agent-a", managed), no_report));
    ASSERT_TRUE(start_agent_container(runtime, request("agent-c", project), no_report));

    const auto own =
        run_podman({"exec", container_name_for_bot("agent-a"), "cat", "/workspace/marker"});
    EXPECT_EQ(own.standard_output, "a's notes\n") << own.standard_error;
    // The marker is looked for at its host path because that is where a mounted root would show
    // it. The error of cat goes to standard error, so standard output holds only "unseen" when the
    // file is out of reach, and the notes when it is not.
    const auto other =
        run_podman({"exec", container_name_for_bot("agent-c"), "sh", "-c",
                    fmt::format("cat '{}' || echo unseen", (managed / "marker").string())});
    EXPECT_EQ(other.standard_output, "unseen\n");
    (void)runtime.remove_container("agent-a");
    (void)runtime.remove_container("agent-c");
}

} // namespace
} // namespace tarn::containers::runtime
