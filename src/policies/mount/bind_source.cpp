/*
 * Decides whether a folder may be handed whole to an agent's container. validate_bind_source
 * resolves the source through the workspace check, then tests the real folder in turn against its
 * type, the home folder, the withheld places and the caller's kept places. The first test that
 * fails sets the reason in the error.
 */
#include "policies/mount/bind_source.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "policies/mount/app_folders.hpp"
#include "policies/mount/paths.hpp"
#include "policies/mount/validation.hpp"

namespace tarn::policies::mount {

namespace {

namespace fs = std::filesystem;

using FolderReach = KeptPlaces::FolderReach;

// Where the system keeps its sessions, sockets (the session bus, the container engine's) and
// devices.
constexpr std::array<std::string_view, 5> kSystemPlaces = {"/run", "/var/run", "/proc", "/sys",
                                                           "/dev"};
// Below /run, where the desktop mounts removable drives: those stay the user's to give.
constexpr std::string_view kRemovableMedia = "/run/media";

// Besides the kept places, what no container is given, each by its name and where it leads.
std::vector<fs::path> withheld_places() {
    std::vector<fs::path> named = withheld_app_folders();
    // Only an absolute path is taken; an unset, empty or relative value adds nothing.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        named.emplace_back(runtime);
    }
    named.insert(named.end(), kSystemPlaces.begin(), kSystemPlaces.end());
    std::vector<fs::path> places;
    for (const auto& place : named) {
        // Both forms are listed because a place may be a symbolic link: where /var/run leads to
        // /run, both names are compared. A place with no real path is still withheld by name.
        places.push_back(place.lexically_normal());
        if (auto real = existing_real_path(place)) {
            places.push_back(std::move(*real));
        }
    }
    return places;
}

std::string_view why_kept(FolderReach reach) {
    switch (reach) {
    case FolderReach::InWithheld:
        return "it is kept out of reach of agents";
    case FolderReach::HoldsWithheld:
        return "it holds places kept out of reach of agents";
    case FolderReach::InUnwritable:
        return "it is read-only to agents";
    case FolderReach::HoldsUnwritable:
        return "it holds places that are read-only to agents";
    case FolderReach::Clear:
        break;
    }
    return {};
}

FolderReach reach_of_withheld(const fs::path& folder) {
    const bool removable = path_starts_with(folder, kRemovableMedia);
    for (const auto& place : withheld_places()) {
        // The exception waives only the place /run itself, so a withheld place below /run/media
        // still refuses the folder.
        if (path_starts_with(folder, place) && !(removable && place == "/run")) {
            return FolderReach::InWithheld;
        }
        // The opposite direction: giving a container /var would also give it /var/run.
        if (path_starts_with(place, folder)) {
            return FolderReach::HoldsWithheld;
        }
    }
    return FolderReach::Clear;
}

} // namespace

Result<std::string> validate_bind_source(const std::string& source, bool read_write,
                                         const KeptPlaces& kept, const MountAllowlist& allowlist) {
    // Every later check uses the resolved path; `source` appears only in the messages.
    TARN_TRY(real_text, validate_workspace(source, allowlist));
    const fs::path real(real_text);
    const auto refuse = [&](std::string_view why) {
        return fail(fmt::format("Folder '{}' cannot be given to an agent's container: {}",
                                path_text(source), why));
    };
    std::error_code error;
    if (!fs::is_directory(real, error)) {
        return refuse("it is not a folder");
    }
    if (HomeFolder().too_wide_for(real)) {
        return refuse("it is the whole system or holds the home folder");
    }
    auto reach = reach_of_withheld(real);
    // The kept places are asked only when no withheld place has already settled the answer. A
    // read-write bind asks for Write, so places that are read-only to agents can refuse it.
    if (reach == FolderReach::Clear) {
        reach = kept.reach_of_folder(real, read_write ? Reach::Write : Reach::Read);
    }
    if (reach != FolderReach::Clear) {
        return refuse(why_kept(reach));
    }
    // Returns the path that was checked, so the caller need not resolve `source` again and perhaps
    // reach another folder.
    return real_text;
}

} // namespace tarn::policies::mount
