/*
 * Installs an MCP server from a GitHub repository into a managed root below the home folder, and
 * removes such installs. An install fetches into a download area, copies into a staging folder
 * beside the final one, settles the run command there, and swaps the result in with renames, so
 * the existing install is moved only after the other steps have succeeded. The outer coroutine
 * owns the two temporary folders and the inner one does the work between their naming and their
 * removal. Removal first maps the given path to a folder directly under the root. Errors travel as
 * Result values.
 */
#include "mcp/installer/install.hpp"

#include <system_error>

#include <fmt/format.h>

#include "github/archive_download.hpp"
#include "github/install_paths.hpp"
#include "github/repo_ref.hpp"
#include "mcp/installer/discovery.hpp"
#include "mcp/installer/provision.hpp"
#include "platform/log/logger.hpp"
#include "platform/process/host_command.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/shell_words.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::installer {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::runtime::Runtime;
using platform::text::trim;

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::mcp_install";

// A text of blanks only counts as absent, so "  " for a name, command or path acts as if the field
// had been left out.
bool given(const std::optional<std::string>& text) {
    return text && !trim(*text).empty();
}

// Dropping the dashes turns the 36 characters of a UUID into 32 hex digits for use in folder
// names.
std::string hex_uuid() {
    std::string uuid = platform::random::new_uuid_v4();
    std::erase(uuid, '-');
    return uuid;
}

// The caller's name wins, then the display name of the located package, then the repository name.
// Each passes through sanitize_slug because the result becomes a folder name under the root; the
// caller must still check for an empty one.
std::string install_name(const InstallMcpServerInput& input,
                         const std::optional<LocatedMcpServer>& located,
                         const github::GithubRepo& repo) {
    if (given(input.name)) {
        return github::sanitize_slug(*input.name);
    }
    if (located) {
        return github::sanitize_slug(located->display_name);
    }
    return github::sanitize_slug(repo.name);
}

// Needs input.command to be set. The first word becomes the program and the rest its arguments,
// with input.args appended after them: "npx -y pkg" with args ["--root"] runs npx with -y, pkg,
// --root.
Result<RunSpecification> explicit_command(const InstallMcpServerInput& input) {
    auto words = platform::text::split_shell_words(*input.command);
    if (words.empty()) {
        return fail("Invalid command: the command holds no words");
    }
    RunSpecification run{words.front(), {words.begin() + 1, words.end()}};
    if (input.args) {
        run.args.insert(run.args.end(), input.args->begin(), input.args->end());
    }
    return run;
}

// cwd and install_path differ when the package sits in a subfolder: cwd is the package's own
// folder, install_path the top folder of the install. The id is new on each call, also when an
// earlier install is replaced.
client::McpServerConfig installed_config(const std::string& name, const RunSpecification& run,
                                         const fs::path& cwd, const fs::path& install_dir,
                                         const InstallMcpServerInput& input) {
    client::McpServerConfig config;
    config.id = platform::random::new_uuid_v4();
    config.name = name;
    config.command = run.command;
    config.args = run.args;
    config.cwd = github::path_text(cwd);
    config.install_path = github::path_text(install_dir);
    // Only the keys are collected; the values of input.env never enter the configuration.
    std::vector<std::string> names;
    for (const auto& [key, value] : input.env.value_or(std::map<std::string, std::string>{})) {
        names.push_back(key);
    }
    config.env_keys = client::normalize_env_keys(names);
    // Judged after normalization, so the flag agrees with the list that is stored.
    config.has_secure_env = !config.env_keys.empty();
    return config;
}

// Builds the confinement and the script policy, then runs the provisioning in staging. The context
// holds a plain pointer to the local confinement, so the provisioning has to be awaited here,
// while this coroutine's frame is alive.
asio::awaitable<Result<RunSpecification>>
provision_confined(Runtime& runtime, const InstallMcpServerInput& input,
                   const LocatedMcpServer& located, const fs::path& staging,
                   const fs::path& working_package, const fs::path& final_package) {
    // Inside a Flatpak sandbox the programs run on the host, out of this process's reach.
    std::optional<shell_sessions::HostProgramConfinement> confinement;
    if (!platform::process::host_exec::inside_flatpak()) {
        // The application made the staging folder, so where it really is is its own to follow.
        std::error_code error;
        const auto real_staging = fs::canonical(staging, error);
        // If the real path can't be resolved, the staging path as given becomes the writable root.
        // A confinement that can't be built ends the install instead of running the programs
        // without one.
        auto confined = shell_sessions::confine_host_program(
            {{error ? staging : real_staging, platform::sandbox::Access::ReadWrite}});
        if (!confined) {
            co_return fail(fmt::format("Failed to install MCP server: {}", confined.error()));
        }
        confinement.emplace(std::move(*confined));
    }
    // Scripts are allowed only on an explicit true; an unset field withholds them. Under Flatpak
    // the confinement pointer is null.
    const ProvisionContext context{runtime,
                                   input.run_install_scripts.value_or(false)
                                       ? RepositoryScripts::Allowed
                                       : RepositoryScripts::Withheld,
                                   confinement ? &*confinement : nullptr};
    co_return co_await provision_mcp_server_install(context, located, working_package, staging,
                                                    final_package);
}

// Steps that run with the staging folder and the download area in place; the caller removes
// both afterwards, whatever happened.
asio::awaitable<Result<InstallMcpServerResult>>
install_staged(Runtime& runtime, const InstallMcpServerInput& input, const github::GithubRepo& repo,
               const fs::path& root, const fs::path& staging, const fs::path& download) {
    auto fetched = co_await github::fetch_repo_to_path(runtime, repo, download, input.token);
    if (!fetched) {
        co_return fail(fmt::format("Failed to fetch repository: {}", fetched.error()));
    }
    const fs::path repository = *fetched;
    std::optional<LocatedMcpServer> located;
    // The search is skipped only when a command is given without a server path. So whenever no
    // command is given, located holds a value further down, which the provisioning branch relies
    // on when it dereferences it.
    if (!given(input.command) || given(input.server_path)) {
        auto found = locate_mcp_server_in_repository(repository, input.server_path, input.name);
        if (!found) {
            co_return fail(fmt::format("Could not locate MCP server: {}", found.error()));
        }
        located = std::move(*found);
    }
    const std::string name = install_name(input, located, repo);
    // An empty name would make root / name the managed root itself, and the swap below would then
    // move every install aside.
    if (name.empty()) {
        co_return fail("Could not derive a safe install name for this MCP server");
    }
    const fs::path install_dir = root / name;
    std::error_code error;
    // Comes after the download because the name may depend on the located package, but before the
    // copying and provisioning, which would be wasted on a refused install.
    if (fs::exists(install_dir, error) && !input.overwrite.value_or(false)) {
        co_return fail("An MCP server is already installed at that path. Set overwrite=true to "
                       "replace it.");
    }
    fs::remove_all(staging, error);
    if (error) {
        co_return fail(fmt::format("Failed to clear MCP staging directory: {}", error.message()));
    }
    fs::create_directories(staging, error);
    if (error) {
        co_return fail(fmt::format("Failed to create staging directory: {}", error.message()));
    }
    if (auto copied = github::copy_path_for_install(repository, staging); !copied) {
        co_return fail(fmt::format("Failed to install MCP server: {}", copied.error()));
    }
    std::optional<fs::path> package_dir;
    // The package folder and the repository are brought to the same form, so that a symlink on the
    // way to the download area doesn't make one seem to lie outside the other.
    if (located) {
        // A server_path resolves canonically; the scan gives paths below the repository as is.
        package_dir = fs::weakly_canonical(located->package_dir);
    }
    const fs::path canonical_repository = fs::weakly_canonical(repository);
    // The same package at two places: where it lies while being provisioned, and where it will lie
    // after the rename. With a name of "files" and a package in packages/srv, these are
    // packages/srv below staging and below root/files. What outlives the install, such as the cwd,
    // must use the second.
    const fs::path working_package =
        github::resolve_installed_package_path(staging, canonical_repository, package_dir);
    const fs::path final_package =
        github::resolve_installed_package_path(install_dir, canonical_repository, package_dir);
    // A placeholder failure, since a Result needs some value; both branches overwrite it.
    Result<RunSpecification> run = fail("");
    if (given(input.command)) {
        run = explicit_command(input);
    } else {
        run = co_await provision_confined(runtime, input, *located, staging, working_package,
                                          final_package);
    }
    if (!run) {
        co_return fail(std::move(run.error()));
    }
    // The old install is renamed aside, not deleted, because a directory can't be renamed onto a
    // non-empty one and the old one must be there to put back if the next rename fails.
    std::optional<fs::path> backup;
    if (fs::exists(install_dir, error)) {
        backup = root / fmt::format(".{}-backup-{}", name, hex_uuid());
        fs::rename(install_dir, *backup, error);
        if (error) {
            co_return fail(fmt::format("Failed to stage existing MCP install for replacement: {}",
                                       error.message()));
        }
    }
    fs::rename(staging, install_dir, error);
    if (error) {
        // The restoring rename reports into its own error code, so the message below still tells
        // why the move into place failed.
        std::error_code ignored;
        if (backup) {
            fs::rename(*backup, install_dir, ignored);
        }
        co_return fail(
            fmt::format("Failed to finalize MCP install into destination: {}", error.message()));
    }
    // The new install is in place by now, so a backup that can't be deleted doesn't fail the
    // install.
    if (backup) {
        fs::remove_all(*backup, error);
    }
    auto config = installed_config(name, *run, final_package, install_dir, input);
    TARN_LOG_INFO(kLogTarget, "[mcp-install] installed MCP server '{}' into {}", name,
                  github::path_text(install_dir));
    InstallMcpServerResult result;
    result.output = fmt::format("Installed MCP server '{}' to {} (runtime cwd: {})", name,
                                github::path_text(install_dir), github::path_text(final_package));
    result.server = std::move(config);
    result.install_path = github::path_text(install_dir);
    co_return result;
}

} // namespace

// A blank HOME is refused like a missing one; joined as an empty path it would give a root
// relative to the current directory.
Result<fs::path> resolve_mcp_root() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || trim(home).empty()) {
        return fail("Cannot determine home directory");
    }
    return fs::path(std::string(trim(home))) / ".vesktarn" / "mcp_servers";
}

// Both paths are resolved through their symlinks first, so a link inside the root that points
// elsewhere is judged by its target. Both must exist, or canonical fails.
Result<fs::path> validate_managed_mcp_install_path(const fs::path& install_path,
                                                   const fs::path& root) {
    std::error_code error;
    const auto canonical_root = fs::canonical(root, error);
    if (error) {
        return fail(fmt::format("Failed to resolve managed MCP root: {}", error.message()));
    }
    const auto canonical_path = fs::canonical(install_path, error);
    if (error) {
        return fail(fmt::format("Failed to resolve install path: {}", error.message()));
    }
    // Needs its own check: the relative path would be ".", which passes the ".." test below and
    // would return the root.
    if (canonical_path == canonical_root) {
        return fail("Refusing to remove the entire managed MCP root");
    }
    // Compares whole path components, not text: against a root of /h/mcp_servers,
    // /h/mcp_servers2/a gives ../../mcp_servers2/a or the like, starting with "..", and is
    // refused.
    const auto relative = canonical_path.lexically_relative(canonical_root);
    if (relative.empty() || *relative.begin() == "..") {
        return fail(fmt::format("Refusing to remove external path outside managed MCP root: {}",
                                github::path_text(canonical_path)));
    }
    // Keeps the first component only, so root/files/packages/srv yields root/files and a removal
    // takes the whole install.
    return canonical_root / *relative.begin();
}

asio::awaitable<Result<InstallMcpServerResult>>
install_mcp_server_from_github(Runtime& runtime, InstallMcpServerInput input) {
    const auto repo = github::parse_github_repo(input.repo);
    if (!repo) {
        co_return fail(fmt::format("Invalid repo value. Use owner/repo or https://{}/owner/repo",
                                   github::kGithubWebHost));
    }
    auto root = resolve_mcp_root();
    if (!root) {
        co_return fail(std::move(root.error()));
    }
    std::error_code error;
    fs::create_directories(*root, error);
    if (error) {
        co_return fail(fmt::format("Failed to create mcp dir: {}", error.message()));
    }
    const fs::path download = github::tempfile_path("mcp-install");
    // Staging lies under the root, next to its destination, so that the final step can be a rename
    // within one folder instead of a copy. The random part keeps concurrent installs apart.
    const fs::path staging = *root / fmt::format(".mcp-install-{}", hex_uuid());
    TARN_LOG_INFO(kLogTarget, "[mcp-install] starting install for {}/{} into {}", repo->owner,
                  repo->name, github::path_text(staging));
    auto result = co_await install_staged(runtime, input, *repo, *root, staging, download);
    // Runs on success and on failure alike. After a success staging has already been renamed away,
    // and remove_all on a missing path is no error.
    fs::remove_all(staging, error);
    fs::remove_all(download, error);
    co_return result;
}

// A blank path and one that is already gone both count as success, with removed_path left unset;
// only a path that can't be validated or deleted fails.
Result<UninstallMcpServerResult> uninstall_mcp_server(const UninstallMcpServerInput& input) {
    UninstallMcpServerResult result;
    if (!given(input.install_path)) {
        result.output = "No managed install path was provided.";
        return result;
    }
    const fs::path path(std::string(trim(*input.install_path)));
    std::error_code error;
    // Checked before validation, which would fail on a missing path. symlink_status looks at a
    // link itself, not at its target.
    if (!fs::exists(fs::symlink_status(path, error))) {
        result.output =
            fmt::format("Managed install path is already missing: {}", github::path_text(path));
        return result;
    }
    TARN_TRY(root, resolve_mcp_root());
    TARN_TRY(target, validate_managed_mcp_install_path(path, root));
    // Deletes the folder that validation returned, which may be a parent of the path passed in.
    fs::remove_all(target, error);
    if (error) {
        return fail(fmt::format("Failed to remove managed MCP install: {}", error.message()));
    }
    result.output = fmt::format("Removed managed MCP install at {}", github::path_text(target));
    result.removed_path = github::path_text(target);
    return result;
}

} // namespace tarn::mcp::installer
