#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process/host_command.hpp"
#include "platform/pty/pty.hpp"
#include "platform/result.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "platform/sandbox/landlock.hpp"
#include "shell_sessions/session_spec.hpp"

// The kernel confinement of an agent's host shell: the boundary behind the access guard.
namespace tarn::shell_sessions {

// What every agent's shell may reach whatever its roots, each grant where it really is: the system
// folders and devices programs need, the folders on PATH, the user's git configuration and
// toolchains, for reading (one below the home folder that leads out of it is left out). Withheld:
// the user's keys, credentials, keyrings and other programs' tokens, and the application's own
// folders (its managed workspaces aside). Unwritable: shell start-up files, autostart entries,
// the application's installed tools, and every place the application finds what it starts or
// loads unconfined: the folders on PATH in the home folder, the toolchains' folders, its own
// program, libraries and data (a place that is / or holds the home folder aside).
// Both hold whether those places exist yet or not.
platform::sandbox::Confinement host_shell_standing_confinement();

// The home-relative names of the toolchains' credential files and folders (git, cargo, npm, yarn,
// pip, uv, poetry, docker, podman, gh, kube, netrc, the cloud tools): withheld like the keys, but
// each may be granted by the user.
std::vector<std::string_view> toolchain_credential_places();

// Where one of those names lies in the home folder; none for any other name or without a home.
std::optional<std::filesystem::path> toolchain_credential_path(std::string_view place);

// What an agent's shell may reach: the standing confinement, its roots as granted and its
// private temporary folder, for writing, every grant where it really is (a missing one dropped).
// The roots must already be real paths: one that is now a link is dropped, never followed.
// What is withheld stays so even where a root holds it; a root that is a toolchain's credential
// place itself (toolchain_credential_path) is the user's grant of it and reads it; a root that is
// itself one of the places programs are found in is read only. The user's key agent
// (SSH_AUTH_SOCK) is reached only where a root is its socket.
platform::sandbox::Confinement host_shell_confinement(const ConfinementRoots& roots,
                                                      const std::filesystem::path& private_temp);

// The note an agent's shell result carries when this machine lacks a layer of its confinement
// (the mount namespace, Landlock, Landlock's scopes), naming those; none otherwise.
std::optional<std::string> host_shell_confinement_gap();

// A fresh folder of its own in the system's temporary folder, removed with its contents when
// the owner drops it.
class PrivateTempFolder {
public:
    // Error: "Failed to create a temporary folder: {}".
    static Result<PrivateTempFolder> create();
    PrivateTempFolder(PrivateTempFolder&& other) noexcept;
    PrivateTempFolder& operator=(PrivateTempFolder&&) = delete;
    ~PrivateTempFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateTempFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

// Everything a host program needs to run confined as an agent's shell is. Kept until the
// program has ended.
struct HostProgramConfinement {
    PrivateTempFolder temp;
    platform::sandbox::ConfinedLaunch launch;
    // TMPDIR and the tools' caches, which the home folder no longer takes, in the private folder.
    std::vector<std::pair<std::string, std::string>> environment;

    // The command as started confined, with that environment.
    void wrap(platform::process::HostCommand& command) const;
    void wrap(platform::pty::SpawnRequest& request) const;
};

// The one way host programs an agent drives are confined: host_shell_confinement of `roots`
// with a fresh private folder, in every layer this machine has (host_shell_confinement_gap
// names those it lacks).
Result<HostProgramConfinement> confine_host_program(const ConfinementRoots& roots);

} // namespace tarn::shell_sessions
