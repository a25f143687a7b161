/*
 * Judges real paths against two lists of places, withheld and unwritable, built from a table below
 * the home folder, the application's folders and the places programs are found in. resolve_forms
 * writes each place as one or two path texts, current_forms shares the result across the process,
 * and a KeptPlaces holds one such snapshot plus the part of it that lies in its own root. From
 * then on judging compares text only and never asks the disk, so the paths handed in must already
 * be real and absolute.
 */
#include "policies/mount/kept_places.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/install/layout.hpp"
#include "platform/shell/platform_paths.hpp"
#include "policies/mount/app_folders.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::policies::mount {

namespace {

namespace fs = std::filesystem;

// clang-format off
constexpr std::array<std::string_view, 29> kHomeTools = {
    ".gitconfig", ".gitignore", ".gitignore_global", ".config/git",
    ".local/bin", ".local/lib", ".local/share/mise", ".local/share/pnpm", ".local/share/uv",
    ".local/share/fnm", ".cargo", ".rustup", ".pyenv", ".nvm", ".rbenv", ".sdkman", ".asdf",
    ".bun", ".deno", ".volta", ".rye", "go", ".gradle", ".m2", ".conda", "miniconda3",
    "anaconda3", "miniforge3", "mambaforge"};
// clang-format on

constexpr std::array<KeptHomePlace, 56> kKeptHomePlaces = {{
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

// The path by its names alone, without a trailing separator.
fs::path names_only(const fs::path& path) {
    // "/a/b/." normalises to "/a/b/", whose filename is empty, so its parent "/a/b" is taken; "/"
    // is its own parent and stays as it is.
    auto normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

// A folder that is the filesystem root or holds the home folder would open far too much.
bool too_wide(const fs::path& folder, const std::optional<fs::path>& home) {
    // The home folder is the path here and `folder` the prefix: with the home /home/u, both /home
    // and /home/u are too wide, /home/u/bin is not.
    return folder == folder.root_path() || (home && path_starts_with(*home, folder));
}

// The place by its name and, where it resolves, where it really leads (a missing tail kept, a
// dangling link followed), so that a real path is judged whichever way it was reached.
void add_forms(const fs::path& place, std::vector<std::string>& texts) {
    texts.push_back(names_only(place).native());
    // When the place cannot be resolved, its name stays as the only form, so it is still judged by
    // that.
    if (auto real = canonicalize_with_missing_tail(texts.back())) {
        if (real->native() != texts.back()) {
            texts.push_back(real->native());
        }
    }
}

// Whether `path` is `place` or lies in it; both are absolute, without "." or ".." parts or a
// trailing separator.
bool lies_in(std::string_view path, std::string_view place) {
    if (!path.starts_with(place)) {
        return false;
    }
    // For the place /home/u/.ssh, /home/u/.ssh/id passes by the separator that follows the prefix
    // and /home/u/.sshd fails. Equal sizes are tested first, which keeps the index in range. "/"
    // needs its own case because it already ends in the separator: in "/etc" the byte at index 1
    // is "e".
    return path.size() == place.size() || place == "/" || path[place.size()] == '/';
}

bool lies_in_any(std::string_view path, const std::vector<std::string>& places) {
    return std::ranges::any_of(places,
                               [&](const std::string& place) { return lies_in(path, place); });
}

} // namespace

std::span<const KeptHomePlace> kept_home_places() {
    return kKeptHomePlaces;
}

std::span<const std::string_view> home_tool_places() {
    return kHomeTools;
}

// Members are initialised in the order of their declaration, so named_ must stay declared before
// real_, which is derived from it. Without a home folder both are empty.
HomeFolder::HomeFolder()
    : named_(platform::shell::user_home_dir()),
      real_(named_ ? existing_real_path(*named_) : std::nullopt) {}

bool HomeFolder::too_wide_for(const fs::path& place) const {
    const auto real = existing_real_path(place);
    // Name is compared with name and real location with real location, so a link to /home is
    // caught however narrow its own name looks. A place that does not resolve is judged by its
    // name alone.
    return too_wide(place.lexically_normal(), named_) || (real && too_wide(*real, real_));
}

bool HomeFolder::holds(const fs::path& place) const {
    const auto real = existing_real_path(place);
    // Either form is enough: a link in the home folder that leads to /opt counts by its name, a
    // link elsewhere that leads into the home folder by its target.
    return (named_ && path_starts_with(place.lexically_normal(), *named_)) ||
           (real && real_ && path_starts_with(*real, *real_));
}

std::vector<fs::path> path_folders() {
    std::vector<fs::path> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // The last entry has no colon, and substr then takes the whole rest. Empty and relative
        // entries fail the test below: "/a/bin/::bin" gives only /a/bin.
        auto folder = names_only(fs::path(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        if (folder.is_absolute()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

std::vector<fs::path> program_places(const HomeFolder& home_folder) {
    namespace install = platform::install;
    std::vector<fs::path> places;
    // `holds` is true of the home folder itself too; if PATH names it, the erase_if below takes it
    // out again.
    std::ranges::copy_if(path_folders(), std::back_inserter(places),
                         [&](const fs::path& folder) { return home_folder.holds(folder); });
    if (const auto& home = home_folder.named()) {
        for (const auto tool : kHomeTools) {
            places.push_back(*home / tool);
        }
    }
    places.push_back(install::program_file().parent_path());
    // Listed beside its folder because that folder may be dropped as too wide: for /home/u/app the
    // folder is the home folder itself, and the program file then still counts.
    places.push_back(install::program_file());
    places.push_back(install::area_dir(install::Area::Libraries));
    places.push_back(install::area_dir(install::Area::Data));
    std::erase_if(places, [&](const fs::path& place) {
        return !place.is_absolute() || home_folder.too_wide_for(place);
    });
    std::ranges::transform(places, places.begin(), names_only);
    return places;
}

namespace {

// Resolving every place costs about a hundred system calls, which each file tool call and each
// search would pay. Where a place leads is the user's to change (an agent can make no link
// there), so the forms are kept for a second, for the same home folder, PATH and application
// folders.
constexpr auto kFormsLifetime = std::chrono::seconds(1);

KeptPlaces::Forms resolve_forms() {
    KeptPlaces::Forms forms;
    const HomeFolder home_folder;
    // Without a home folder the table is skipped, while the application's folders and the
    // remaining program places still count.
    if (const auto& home = home_folder.named()) {
        for (const auto& place : kKeptHomePlaces) {
            // Out and Credential both go to `withheld`, so the difference between them plays no
            // part in this judging.
            add_forms(*home / place.path,
                      place.kept == Kept::Unwritable ? forms.unwritable : forms.withheld);
        }
    }
    for (const auto& folder : withheld_app_folders()) {
        add_forms(folder, forms.withheld);
    }
    for (const auto& place : program_places(home_folder)) {
        add_forms(place, forms.unwritable);
    }
    return forms;
}

std::shared_ptr<const KeptPlaces::Forms> current_forms() {
    static std::mutex mutex;
    static std::shared_ptr<const KeptPlaces::Forms> forms;
    static std::string resolved_for;
    static std::chrono::steady_clock::time_point resolved_at;
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    const auto home = platform::shell::user_home_dir();
    // A change to any of these values renews the forms at once, even within the second. An unset
    // variable and an empty one give the same key.
    std::string key = fmt::format("{}\n{}\n{}\n{}\n{}", home ? home->native() : "",
                                  variable("PATH"), variable("XDG_DATA_HOME"),
                                  variable("XDG_CONFIG_HOME"), variable("XDG_CACHE_HOME"));
    const auto now = std::chrono::steady_clock::now();
    // Held while resolving as well, so callers that arrive together wait for one pass instead of
    // each paying for their own.
    const std::lock_guard lock(mutex);
    if (!forms || key != resolved_for || now - resolved_at > kFormsLifetime) {
        // A new object is made and the old one left untouched, because a KeptPlaces may still be
        // reading the earlier snapshot without the lock.
        forms = std::make_shared<const KeptPlaces::Forms>(resolve_forms());
        resolved_for = std::move(key);
        resolved_at = now;
    }
    return forms;
}

} // namespace

// The snapshot is fixed for the object's life: one kept for long does not notice links or folders
// that change later.
KeptPlaces::KeptPlaces(const fs::path& within)
    : within_(names_only(within).native()), all_(current_forms()) {
    // For the root /home/u/.aws the withheld place of that name is left out, so files in it are
    // admitted; for the root /home/u it stays in.
    std::ranges::copy_if(
        all_->withheld, std::back_inserter(in_within_.withheld),
        [&](const std::string& place) { return place != within_ && lies_in(place, within_); });
    std::ranges::copy_if(all_->unwritable, std::back_inserter(in_within_.unwritable),
                         [&](const std::string& place) { return lies_in(place, within_); });
}

const KeptPlaces::Forms& KeptPlaces::forms_for(std::string_view real) const {
    // With the root /home/u/.ssh/work, a path below it is not refused on account of .ssh, but
    // /home/u/.ssh/id lies outside the root and is.
    return lies_in(real, within_) ? in_within_ : *all_;
}

Status KeptPlaces::admits(const fs::path& real, Reach reach) const {
    const auto text = names_only(real);
    // Tested before the unwritable places, as the two can overlap: .config/containers/auth.json is
    // withheld inside the unwritable .config/containers, and must be refused for reads too.
    if (withholds(text.native())) {
        return fail(fmt::format("Path '{}' is kept out of reach of agents", path_text(real)));
    }
    if (reach == Reach::Write && lies_in_any(text.native(), forms_for(text.native()).unwritable)) {
        return fail(fmt::format("Path '{}' is read-only to agents", path_text(real)));
    }
    return {};
}

bool KeptPlaces::withholds(std::string_view real) const {
    // The text is compared as given, so it must hold no "." or ".." parts; `admits` passes it
    // through names_only first.
    return lies_in_any(real, forms_for(real).withheld);
}

KeptPlaces::FolderReach KeptPlaces::reach_of_folder(const fs::path& real, Reach reach) const {
    const auto folder = names_only(real);
    const auto& text = folder.native();
    const auto holds_any = [&](const std::vector<std::string>& places) {
        // The arguments are the other way round than in lies_in_any: here the place is looked for
        // inside the folder.
        return std::ranges::any_of(places,
                                   [&](const std::string& place) { return lies_in(place, text); });
    };
    // Uses all_ and not forms_for, so a root chosen inside a withheld place is still reported.
    // This test precedes holds_any because a folder equal to a place satisfies both.
    if (lies_in_any(text, all_->withheld)) {
        return FolderReach::InWithheld;
    }
    if (holds_any(all_->withheld)) {
        return FolderReach::HoldsWithheld;
    }
    if (reach == Reach::Write) {
        // A folder that holds the root, such as /home/u around /home/u/project, does not lie in it
        // and is judged against every unwritable place.
        const auto& unwritable = forms_for(text).unwritable;
        if (lies_in_any(text, unwritable)) {
            return FolderReach::InUnwritable;
        }
        if (holds_any(unwritable)) {
            return FolderReach::HoldsUnwritable;
        }
    }
    return FolderReach::Clear;
}

} // namespace tarn::policies::mount
