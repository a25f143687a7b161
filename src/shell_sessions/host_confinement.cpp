#include "shell_sessions/host_confinement.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/install/layout.hpp"
#include "platform/shell/paths.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"
#include "policies/mount/app_folders.hpp"
#include "policies/mount/kept_places.hpp"
#include "policies/mount/paths.hpp"
#include "shell_sessions/credential_free_config.hpp"

namespace tarn::shell_sessions {

namespace {

using platform::sandbox::Access;
using platform::sandbox::PathGrant;
using policies::mount::existing_real_path;
using policies::mount::HomeFolder;
using policies::mount::path_folders;
using policies::mount::path_starts_with;
using policies::mount::program_places;

constexpr std::array<std::string_view, 14> kSystemFolders = {
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
    "/etc", "/opt", "/proc", "/sys", "/nix",   "/snap",  "/run/systemd/resolve"};

constexpr std::array<std::string_view, 8> kDevices = {"/dev/null",   "/dev/zero",    "/dev/full",
                                                      "/dev/random", "/dev/urandom", "/dev/tty",
                                                      "/dev/ptmx",   "/dev/pts"};

// Below the home folder: toolchain configuration the tools read, shown without its secrets.
struct CleanedConfig {
    std::string_view path;
    std::string (*cleaned)(std::string_view);
};

constexpr std::array<CleanedConfig, 4> kCleanedConfigs = {{
    {".gitconfig", git_config_without_credentials},
    {".config/git/config", git_config_without_credentials},
    {".cargo/config.toml", cargo_config_without_credentials},
    {".cargo/config", cargo_config_without_credentials},
}};

// A configuration larger than this is withheld whole rather than read.
constexpr std::size_t kMaxCleanedConfigBytes = 1 << 20;

void add_cleaned_configs(const std::filesystem::path& home,
                         platform::sandbox::Confinement& confinement) {
    for (const auto& config : kCleanedConfigs) {
        const auto path = home / config.path;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            continue;
        }
        const auto size = std::filesystem::file_size(path, error);
        std::ifstream file(path, std::ios::binary);
        std::string text(error || size > kMaxCleanedConfigBytes ? 0 : size, '\0');
        if (error || size > kMaxCleanedConfigBytes ||
            !file.read(text.data(), static_cast<std::streamsize>(text.size()))) {
            confinement.withheld.push_back(path);
            continue;
        }
        confinement.replaced.push_back({path, config.cleaned(text)});
    }
}

// The user's own folders and the system's, read only: each where it really is. A folder below the
// home folder that leads out of it (a link the user or a shell put there) is left out.
class ReadGrants {
public:
    ReadGrants(std::vector<PathGrant>& grants, const HomeFolder& home)
        : grants_(grants), home_(home) {}

    const std::optional<std::filesystem::path>& home() const { return home_.named(); }

    void add(const std::filesystem::path& path) {
        const auto real = existing_real_path(path);
        if (!real || home_.too_wide_for(path)) {
            return;
        }
        const bool named_in_home = home() && path_starts_with(path.lexically_normal(), *home());
        if (named_in_home && !(home_.real() && path_starts_with(*real, *home_.real()))) {
            return;
        }
        grants_.push_back({*real, Access::Read});
    }

private:
    std::vector<PathGrant>& grants_;
    const HomeFolder& home_;
};

// A program found in <prefix>/bin loads its libraries from its prefix (a pyenv version's
// `lib/python3.x`, a node version's `lib/node_modules`): the prefix is read too, unless it is
// one of the user's general folders.
bool grants_its_prefix(const std::filesystem::path& folder,
                       const std::optional<std::filesystem::path>& home) {
    return folder.filename() == "bin" && !(home && folder.parent_path() == *home / ".local");
}

void add_path_folders(ReadGrants& grants) {
    for (const auto& folder : path_folders()) {
        grants.add(folder);
        if (grants_its_prefix(folder, grants.home())) {
            grants.add(folder.parent_path());
        }
    }
}

platform::sandbox::Confinement standing_confinement(const HomeFolder& home_folder,
                                                    std::vector<std::filesystem::path> programs) {
    platform::sandbox::Confinement confinement;
    auto& grants = confinement.grants;
    ReadGrants reads(grants, home_folder);
    for (const auto folder : kSystemFolders) {
        reads.add(folder);
    }
    for (const auto device : kDevices) {
        if (auto real = existing_real_path(device)) {
            grants.push_back({std::move(*real), Access::ReadWrite});
        }
    }
    add_path_folders(reads);
    if (const auto& home = reads.home()) {
        for (const auto tool : policies::mount::home_tool_places()) {
            reads.add(*home / tool);
        }
        for (const auto& secret : policies::mount::kept_home_places()) {
            auto& kept = secret.kept == policies::mount::Kept::Unwritable ? confinement.read_only
                                                                          : confinement.withheld;
            kept.push_back(*home / secret.path);
        }
        add_cleaned_configs(*home, confinement);
    }
    std::ranges::move(programs, std::back_inserter(confinement.read_only));
    std::ranges::move(policies::mount::withheld_app_folders(),
                      std::back_inserter(confinement.withheld));
    return confinement;
}

} // namespace

platform::sandbox::Confinement host_shell_standing_confinement() {
    const HomeFolder home_folder;
    return standing_confinement(home_folder, program_places(home_folder));
}

std::vector<std::string_view> toolchain_credential_places() {
    std::vector<std::string_view> places;
    for (const auto& place : policies::mount::kept_home_places()) {
        if (place.kept == policies::mount::Kept::Credential) {
            places.push_back(place.path);
        }
    }
    return places;
}

std::optional<std::filesystem::path> toolchain_credential_path(std::string_view place) {
    const auto home = platform::shell::user_home_dir();
    const auto places = toolchain_credential_places();
    if (!home || std::ranges::find(places, place) == places.end()) {
        return std::nullopt;
    }
    return *home / place;
}

platform::sandbox::Confinement host_shell_confinement(const ConfinementRoots& roots,
                                                      const std::filesystem::path& private_temp) {
    const HomeFolder home_folder;
    const auto programs = program_places(home_folder);
    auto confinement = standing_confinement(home_folder, programs);
    auto& grants = confinement.grants;
    // A root that is a toolchain's credential place itself is the user's grant of it.
    for (const auto place : toolchain_credential_places()) {
        const auto path = toolchain_credential_path(place);
        if (path &&
            std::ranges::any_of(roots, [&](const PathGrant& root) { return root.path == *path; })) {
            std::erase(confinement.withheld, *path);
        }
    }
    // A root that is itself one of the places the application runs programs from is read only,
    // as a namespace binds it: Landlock would leave a grant given there writable.
    std::vector<std::filesystem::path> program_folders;
    for (const auto& place : programs) {
        program_folders.push_back(place);
        if (auto real = existing_real_path(place)) {
            program_folders.push_back(std::move(*real));
        }
    }
    // The roots were resolved when the call was checked; resolving them again here would follow
    // a link put in a root's place since. The namespace and Landlock open each without following
    // any link, so such a root grants nothing.
    for (const auto& root : roots) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(root.path, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
            const bool runs_programs =
                std::ranges::find(program_folders, root.path.lexically_normal()) !=
                program_folders.end();
            grants.push_back({root.path, runs_programs ? Access::Read : root.access});
        }
    }
    if (auto temp = existing_real_path(private_temp)) {
        grants.push_back({std::move(*temp), Access::ReadWrite});
    }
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
