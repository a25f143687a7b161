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

#include "app_log/log_dir.hpp"
#include "platform/fs/path_resolver.hpp"
#include "platform/install/layout.hpp"
#include "platform/shell/paths.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"
#include "policies/mount/paths.hpp"
#include "policies/mount/workspace_root.hpp"
#include "product/identity.hpp"
#include "shell_sessions/credential_free_config.hpp"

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

// Below the home folder: git's configuration, the user's toolchains and the libraries they
// load, read only and never written.
// clang-format off
constexpr std::array<std::string_view, 29> kHomeTools = {
    ".gitconfig", ".gitignore", ".gitignore_global", ".config/git",
    ".local/bin", ".local/lib", ".local/share/mise", ".local/share/pnpm", ".local/share/uv",
    ".local/share/fnm", ".cargo", ".rustup", ".pyenv", ".nvm", ".rbenv", ".sdkman", ".asdf",
    ".bun", ".deno", ".volta", ".rye", "go", ".gradle", ".m2", ".conda", "miniconda3",
    "anaconda3", "miniforge3", "mambaforge"};
// clang-format on

enum class Kept {
    // Neither readable nor writable.
    Out,
    // A toolchain's credentials: out unless the user grants it (toolchain_credential_places).
    Credential,
    // Readable, never writable.
    Unwritable,
};

struct HomePlace {
    std::string_view path;
    Kept kept;
};

// Below the home folder: keys, credentials and other programs' tokens, kept out; what runs when
// the user logs in or opens a shell, or whenever the application starts its tools, kept
// unwritable.
constexpr std::array<HomePlace, 56> kKeptHomePlaces = {{
    {".ssh", Kept::Out},
    {".gnupg", Kept::Out},
    {".aws", Kept::Credential},
    {".azure", Kept::Credential},
    {".kube", Kept::Credential},
    {".docker/config.json", Kept::Credential},
    {".netrc", Kept::Credential},
    {".npmrc", Kept::Credential},
    {".pypirc", Kept::Credential},
    {".env", Kept::Out},
    {".git-credentials", Kept::Credential},
    {".config/git/credentials", Kept::Credential},
    {".local/share/uv/credentials", Kept::Credential},
    {".config/pypoetry/auth.toml", Kept::Credential},
    {".yarnrc.yml", Kept::Credential},
    {".config/containers/auth.json", Kept::Credential},
    {".terraform.d/credentials.tfrc.json", Kept::Credential},
    {".config/doctl", Kept::Credential},
    {".oci", Kept::Credential},
    {".config/heroku", Kept::Credential},
    {".config/hcloud", Kept::Credential},
    {".config/flyctl", Kept::Credential},
    {".config/vercel", Kept::Credential},
    {".cargo/credentials", Kept::Credential},
    {".cargo/credentials.toml", Kept::Credential},
    {".gradle/gradle.properties", Kept::Credential},
    {".m2/settings.xml", Kept::Credential},
    {".m2/settings-security.xml", Kept::Credential},
    {".gem/credentials", Kept::Credential},
    {".password-store", Kept::Out},
    {".local/share/keyrings", Kept::Out},
    {".pki", Kept::Out},
    {".config/gh", Kept::Credential},
    {".config/hub", Kept::Credential},
    {".config/gcloud", Kept::Credential},
    {".config/op", Kept::Out},
    {".mozilla", Kept::Out},
    {".config/google-chrome", Kept::Out},
    {".config/chromium", Kept::Out},
    {".config/BraveSoftware", Kept::Out},
    {".thunderbird", Kept::Out},
    {".bashrc", Kept::Unwritable},
    {".bash_profile", Kept::Unwritable},
    {".bash_login", Kept::Unwritable},
    {".bash_logout", Kept::Unwritable},
    {".profile", Kept::Unwritable},
    {".zshrc", Kept::Unwritable},
    {".zshenv", Kept::Unwritable},
    {".zprofile", Kept::Unwritable},
    {".zlogin", Kept::Unwritable},
    {".config/fish", Kept::Unwritable},
    {".config/autostart", Kept::Unwritable},
    {".config/systemd/user", Kept::Unwritable},
    // The container engine's configuration, which names the programs it runs as the user.
    {".config/containers", Kept::Unwritable},
    // The personal skills, which every later agent trusts.
    {".agents/skills", Kept::Unwritable},
    // The application's programs and tools: MCP servers, the Context Saver, local models.
    {".vesktarn", Kept::Unwritable},
}};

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

// Where a path leads, links followed; none when it does not exist or cannot be resolved.
std::optional<std::filesystem::path> existing_real_path(const std::filesystem::path& path) {
    auto real = policies::mount::canonical_existing(path);
    return real ? std::optional(std::move(*real)) : std::nullopt;
}

// The path by its names alone, without a trailing separator.
std::filesystem::path names_only(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    return platform::fs::relative_below(path, folder).has_value();
}

// A folder that is the filesystem root or holds the home folder would open far too much.
bool too_wide(const std::filesystem::path& folder,
              const std::optional<std::filesystem::path>& home) {
    return folder == folder.root_path() || (home && is_inside(*home, folder));
}

// The home folder as named and where it really is.
class HomeFolder {
public:
    HomeFolder()
        : named_(platform::shell::user_home_dir()),
          real_(named_ ? existing_real_path(*named_) : std::nullopt) {}

    const std::optional<std::filesystem::path>& named() const { return named_; }
    const std::optional<std::filesystem::path>& real() const { return real_; }

    // Whether a place, by its name or where it leads, is the filesystem root or holds the home
    // folder.
    bool too_wide_for(const std::filesystem::path& place) const {
        const auto real = existing_real_path(place);
        return too_wide(place.lexically_normal(), named_) || (real && too_wide(*real, real_));
    }

    // Whether a place, by its name or where it leads, lies in the home folder.
    bool holds(const std::filesystem::path& place) const {
        const auto real = existing_real_path(place);
        return (named_ && is_inside(place.lexically_normal(), *named_)) ||
               (real && real_ && is_inside(*real, *real_));
    }

private:
    std::optional<std::filesystem::path> named_;
    std::optional<std::filesystem::path> real_;
};

// The user's own folders and the system's, read only: each where it really is. A folder below the
// home folder that leads out of it (a link the user or a shell put there) is left out.
class ReadGrants {
public:
    ReadGrants(std::vector<PathGrant>& grants, const HomeFolder& home)
        : grants_(grants), home_(home) {}

    const std::optional<std::filesystem::path>& home() const { return home_.named(); }

    void add(const std::filesystem::path& path) {
        const auto real = existing_real_path(path);
        if (!real || too_wide(*real, home_.real())) {
            return;
        }
        const bool named_in_home = home() && is_inside(path.lexically_normal(), *home());
        if (named_in_home && !(home_.real() && is_inside(*real, *home_.real()))) {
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

// PATH's absolute folders, each without a trailing separator.
std::vector<std::filesystem::path> path_folders() {
    std::vector<std::filesystem::path> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        auto folder = names_only(std::filesystem::path(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        if (folder.is_absolute()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

void add_path_folders(ReadGrants& grants) {
    for (const auto& folder : path_folders()) {
        grants.add(folder);
        if (grants_its_prefix(folder, grants.home())) {
            grants.add(folder.parent_path());
        }
    }
}

// What the application starts or loads unconfined is found in these: PATH's folders in the home
// folder, the toolchains' folders and its own installation (the program, its helpers and
// libraries, its data). A place that is the filesystem root or holds the home folder is left out.
// PATH's other folders are the system's or lie in a workspace, which keeping them would narrow
// (no new entries on the way to them); the application skips those while one of its launches may
// write them (platform/sandbox/agent_writable.hpp).
std::vector<std::filesystem::path> program_places(const HomeFolder& home_folder) {
    namespace install = platform::install;
    std::vector<std::filesystem::path> places;
    std::ranges::copy_if(
        path_folders(), std::back_inserter(places),
        [&](const std::filesystem::path& folder) { return home_folder.holds(folder); });
    if (const auto& home = home_folder.named()) {
        for (const auto tool : kHomeTools) {
            places.push_back(*home / tool);
        }
    }
    places.push_back(install::program_file().parent_path());
    places.push_back(install::program_file());
    places.push_back(install::area_dir(install::Area::Libraries));
    places.push_back(install::area_dir(install::Area::Data));
    std::erase_if(places, [&](const std::filesystem::path& place) {
        return !place.is_absolute() || home_folder.too_wide_for(place);
    });
    return places;
}

// The application's own folders: its settings, database, logs and caches. Of its data folder
// only the managed workspaces stay reachable, as roots; one not made yet is withheld whole.
void withhold_app_folders(std::vector<std::filesystem::path>& withheld) {
    const platform::shell::AppPaths paths(product::kIdentifier);
    for (const auto& folder : {paths.app_config_dir(), paths.app_cache_dir()}) {
        if (folder) {
            withheld.push_back(*folder);
        }
    }
    withheld.push_back(app_log::resolve_app_log_dir(paths));
    const auto data = paths.app_data_dir();
    if (!data) {
        return;
    }
    const auto workspaces = policies::mount::managed_workspace_root(paths);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*data, error)) {
        if (!workspaces || entry.path() != *workspaces) {
            withheld.push_back(entry.path());
        }
    }
    if (error) {
        withheld.push_back(*data);
    }
}

} // namespace

platform::sandbox::Confinement host_shell_standing_confinement() {
    platform::sandbox::Confinement confinement;
    auto& grants = confinement.grants;
    const HomeFolder home_folder;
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
        for (const auto tool : kHomeTools) {
            reads.add(*home / tool);
        }
        for (const auto& secret : kKeptHomePlaces) {
            auto& kept =
                secret.kept == Kept::Unwritable ? confinement.read_only : confinement.withheld;
            kept.push_back(*home / secret.path);
        }
        add_cleaned_configs(*home, confinement);
    }
    std::ranges::move(program_places(home_folder), std::back_inserter(confinement.read_only));
    withhold_app_folders(confinement.withheld);
    return confinement;
}

std::vector<std::string_view> toolchain_credential_places() {
    std::vector<std::string_view> places;
    for (const auto& place : kKeptHomePlaces) {
        if (place.kept == Kept::Credential) {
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
    auto confinement = host_shell_standing_confinement();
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
    for (const auto& place : program_places(HomeFolder())) {
        program_folders.push_back(names_only(place));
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
                std::ranges::find(program_folders, names_only(root.path)) != program_folders.end();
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
