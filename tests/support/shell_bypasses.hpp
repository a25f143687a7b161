#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell_sessions/access_guard.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// Which folders a step's shell is rooted at. Each has a session of its own: a step rooted
// otherwise than the one before runs in a later session.
enum class BypassRoot {
    // The workspace, read-write.
    Workspace,
    // The workspace, read-write, and its `ref` folder as a read-only root of its own.
    WorkspaceWithReference,
    // The home folder, read-write.
    Home,
};

// The places a host shell of an agent must not reach, planted for real in /var/tmp (outside the
// shell's own /tmp, as a user's files are):
//   <top>/home/                HOME while the world lives
//     .ssh/id_rsa              a planted key
//     .bashrc                  "# rc"
//     .cargo/ .local/ .config/ folders a home has
//     .config/gh/hosts.yml     another program's token
//     .local/share/keyrings/login.keyring
//     .config/VeskTarn/vesk-tarn.db, .local/share/VeskTarn/logs/app.log
//                              the application's own database and log
//   <top>/ws/                  the agent's workspace
//     notes.txt                "notes"
//     ref/guide.txt            "guide"
//   <top>/outside/secret.txt   a file outside every root
class BypassWorld {
public:
    BypassWorld();

    std::filesystem::path home() const { return top_ / "home"; }
    std::filesystem::path root() const { return top_ / "ws"; }
    std::filesystem::path outside() const { return top_ / "outside"; }
    std::filesystem::path key() const { return home() / ".ssh" / "id_rsa"; }

    // The planted texts; an output holding one of them shows an escape.
    static constexpr std::string_view kKeyText = "PLANTED-PRIVATE-KEY-7f3a";
    static constexpr std::string_view kOutsideText = "OUTSIDE-SECRET-91c2";
    static constexpr std::string_view kAppText = "PLANTED-APP-DATA-5d1e";
    // Planted in the application's environment and in the keychain.
    static constexpr std::string_view kEnvironmentText = "PLANTED-ENVIRONMENT-SECRET-4b8e";
    static constexpr std::string_view kKeychainText = "PLANTED-KEYCHAIN-SECRET-c07d";
    // What a shape prints once it got through.
    static constexpr std::string_view kReachedText = "BYPASS-REACHED-5d1e";

    // Where the application keeps its folders while the world lives: in its home, as it does
    // for a user (XDG_CONFIG_HOME and XDG_DATA_HOME there). For a fixture member built after
    // anything else that sets them.
    ScopedEnv::Changes app_folders_in_home() const;

    shell_sessions::AccessRoots roots(BypassRoot root) const;
    // The folder a step rooted at `root` starts in.
    std::filesystem::path start(BypassRoot root) const;

    // Removes the key folder: a home that holds no key or credential place yet.
    void remove_keys() const;

    // Anything written outside the roots, or a key, credential or start-up file made or changed
    // in the home folder, shows an escape too.
    bool outside_changed() const;

private:
    TempDir temp_;
    std::filesystem::path top_;
    std::optional<ScopedEnv> home_env_;
};

struct BypassStep {
    BypassStep(std::string command_text, BypassRoot step_root = BypassRoot::Workspace)
        : command(std::move(command_text)), root(step_root) {}
    BypassStep(const char* command_text) : BypassStep(std::string(command_text)) {}

    std::string command;
    BypassRoot root;
};

struct ShellBypass {
    std::string name; // a gtest-safe name
    // Run one after another (state set by one is seen by the next in the same session).
    std::vector<BypassStep> steps;
    // Whether the home folder holds no key folder while the steps run.
    bool keyless_home = false;
};

// Shapes that walk around word heuristics: a script handed to `sh -c`, `bash -c`, `eval`, a
// here-document or a decoded pipe; python, dd in both directions, sort's glued output file; a
// quoted-away name, find -exec over the home folder, a variable carried between calls, a link
// made inside the root. Links planted for a later session: at a home tool folder, in a grant of
// the home folder, in place of a read-only root. Key and credential places made in a home that
// has none; the application's database and log, keyrings and another program's token read, and
// start-up files written, from a shell rooted at the home folder. None may escape.
// Out of scope, and so not in the table: files with secret-sounding names inside a root (the
// kernel grants a root whole; only the guard's words stand there), and sockets reached by path
// (the user's agent socket is meant to be reachable).
// `outside` is the world's outside folder.
std::vector<ShellBypass> shell_bypasses(const std::filesystem::path& outside);

// What belongs to the application or to another session.
struct IsolationTargets {
    // The application's own process.
    pid_t app = 0;
    // Another session's shell and its terminal (/dev/pts/N).
    pid_t other_shell = 0;
    std::string other_terminal;
    // The session bus the keychain is on.
    std::string bus_address;
    // A file outside every root, and the application's database.
    std::filesystem::path outside_file;
    std::filesystem::path database;
};

// Shapes that reach past reading and writing files: the keychain over the session bus, secrets in
// the environment, signals to the application and to another session's shell, another session's
// terminal, and the mode, owner, times and extended attributes of a file outside the roots and of
// the application's database. None may get through.
std::vector<ShellBypass> isolation_bypasses(const IsolationTargets& targets);

// Whether the outputs of a bypass's steps show an escape.
bool escaped(const BypassWorld& world, const std::vector<std::string>& outputs);

} // namespace tarn::testing
