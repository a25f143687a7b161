#include "shell_sessions/host_confinement.hpp"

#include <stdlib.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/shell/platform_paths.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"

namespace tarn::shell_sessions {

namespace {

using platform::sandbox::Access;
using platform::sandbox::PathGrant;

constexpr std::array<std::string_view, 14> kSystemFolders = {
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
    "/etc", "/opt", "/proc", "/sys", "/nix",   "/snap",  "/run/systemd/resolve"};

constexpr std::array<std::string_view, 8> kDevices = {"/dev/null",   "/dev/zero",    "/dev/full",
                                                      "/dev/random", "/dev/urandom", "/dev/tty",
                                                      "/dev/ptmx",   "/dev/pts"};

// Below the home folder: git's and common toolchains' own folders, read only.
constexpr std::array<std::string_view, 13> kHomeTools = {
    ".gitconfig",  ".gitignore", ".gitignore_global",
    ".config/git", ".local/bin", ".local/lib",
    ".cargo/bin",  ".rustup",    ".nvm",
    ".pyenv",      ".bun",       ".deno",
    ".volta"};

// Below the home folder: where keys and credentials live.
constexpr std::array<std::string_view, 10> kHomeSecrets = {
    ".ssh",   ".gnupg", ".aws", ".azure",          ".kube", ".docker/config.json",
    ".netrc", ".npmrc", ".env", ".git-credentials"};

// A PATH folder that is the filesystem root or holds the home folder would open far too much.
bool too_wide(const std::filesystem::path& folder,
              const std::optional<std::filesystem::path>& home) {
    if (folder == folder.root_path()) {
        return true;
    }
    if (!home) {
        return false;
    }
    const auto relative = home->lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void add_path_folders(std::vector<PathGrant>& grants,
                      const std::optional<std::filesystem::path>& home) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        if (folder.is_absolute() && !too_wide(folder.lexically_normal(), home)) {
            grants.push_back({folder, Access::Read});
        }
    }
}

} // namespace

ConfinementRoots grants_for_roots(const AccessRoots& roots) {
    ConfinementRoots grants;
    for (const auto& root : roots) {
        const auto trimmed = platform::text::trim(root.path);
        if (!trimmed.empty()) {
            grants.push_back({std::filesystem::path(trimmed),
                              root.read_write ? Access::ReadWrite : Access::Read});
        }
    }
    return grants;
}

platform::sandbox::Confinement host_shell_standing_confinement() {
    platform::sandbox::Confinement confinement;
    auto& grants = confinement.grants;
    for (const auto folder : kSystemFolders) {
        grants.push_back({folder, Access::Read});
    }
    for (const auto device : kDevices) {
        grants.push_back({device, Access::ReadWrite});
    }
    const auto home = platform::shell::user_home_dir();
    add_path_folders(grants, home);
    if (home) {
        for (const auto tool : kHomeTools) {
            grants.push_back({*home / tool, Access::Read});
        }
        for (const auto secret : kHomeSecrets) {
            confinement.withheld.push_back(*home / secret);
        }
    }
    return confinement;
}

platform::sandbox::Confinement host_shell_confinement(const ConfinementRoots& roots,
                                                      const std::filesystem::path& private_temp) {
    auto confinement = host_shell_standing_confinement();
    auto& grants = confinement.grants;
    grants.insert(grants.end(), roots.begin(), roots.end());
    grants.push_back({private_temp, Access::ReadWrite});
    return confinement;
}

Result<HostProgramConfinement> confine_host_program(const ConfinementRoots& roots) {
    TARN_TRY(temp, PrivateTempFolder::create());
    TARN_TRY(launch, platform::sandbox::prepare_confined_launch(
                         host_shell_confinement(roots, temp.path()), temp.path()));
    std::vector<std::pair<std::string, std::string>> environment{
        {"TMPDIR", temp.path().string()},
        {"XDG_CACHE_HOME", (temp.path() / "cache").string()},
        {"npm_config_cache", (temp.path() / "npm-cache").string()},
    };
    return HostProgramConfinement{std::move(temp), std::move(launch), std::move(environment)};
}

void HostProgramConfinement::wrap(platform::process::HostCommand& command) const {
    launch.wrap(command);
    command.environment.insert(command.environment.end(), environment.begin(), environment.end());
}

void HostProgramConfinement::wrap(platform::pty::SpawnRequest& request) const {
    launch.wrap(request);
    request.environment.insert(request.environment.end(), environment.begin(), environment.end());
}

std::optional<std::string> host_shell_confinement_gap() {
    const auto& layers = platform::sandbox::confinement_layers();
    std::vector<std::string_view> missing;
    if (!layers.mount_namespace) {
        missing.push_back("its private mount namespace (bubblewrap cannot make one here)");
    }
    if (!layers.landlock) {
        missing.push_back("Landlock (not available on this kernel)");
    } else if (!layers.landlock_scopes) {
        missing.push_back("Landlock's signal and abstract-socket scopes (this kernel's Landlock "
                          "predates them)");
    }
    if (missing.empty()) {
        return std::nullopt;
    }
    std::string note = "Host shell runs without ";
    for (std::size_t at = 0; at < missing.size(); ++at) {
        note += at == 0 ? "" : (at + 1 == missing.size() ? " and " : ", ");
        note += missing[at];
    }
    note += layers.landlock ? "."
                            : "; only the command guard keeps the agent from reading files "
                              "outside its folders.";
    return note;
}

Result<PrivateTempFolder> PrivateTempFolder::create() {
    std::error_code error;
    auto pattern = (std::filesystem::temp_directory_path(error) / "vesk-shell-XXXXXX").string();
    if (error) {
        return fail("Failed to create a temporary folder: " + error.message());
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(std::string("Failed to create a temporary folder: ") + std::strerror(errno));
    }
    return PrivateTempFolder(std::filesystem::path(pattern));
}

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateTempFolder::~PrivateTempFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace tarn::shell_sessions
