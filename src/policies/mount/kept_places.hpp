#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

// The places every agent is kept from whatever folders it was given: its host shell's confinement
// holds them, and the file tools that act in the application's own process refuse them.
namespace tarn::policies::mount {

enum class Kept {
    // Neither readable nor writable.
    Out,
    // A toolchain's credentials: out unless the user grants it.
    Credential,
    // Readable, never writable.
    Unwritable,
};

struct KeptHomePlace {
    std::string_view path;
    Kept kept;
};

// Below the home folder: keys, credentials and other programs' tokens, kept out; what runs when
// the user logs in or opens a shell, or whenever the application starts its tools, kept
// unwritable.
std::span<const KeptHomePlace> kept_home_places();

// Below the home folder: git's configuration, the user's toolchains and the libraries they load.
std::span<const std::string_view> home_tool_places();

// The home folder as named and where it really is.
class HomeFolder {
public:
    HomeFolder();

    const std::optional<std::filesystem::path>& named() const { return named_; }
    const std::optional<std::filesystem::path>& real() const { return real_; }

    // Whether a place, by its name or where it leads, is the filesystem root or holds the home
    // folder.
    bool too_wide_for(const std::filesystem::path& place) const;

    // Whether a place, by its name or where it leads, lies in the home folder.
    bool holds(const std::filesystem::path& place) const;

private:
    std::optional<std::filesystem::path> named_;
    std::optional<std::filesystem::path> real_;
};

// PATH's absolute folders, each without a trailing separator.
std::vector<std::filesystem::path> path_folders();

// What the application starts or loads unconfined is found in these: PATH's folders in the home
// folder, the toolchains' folders and its own installation (the program, its helpers and
// libraries, its data). A place that is the filesystem root or holds the home folder is left out.
// PATH's other folders are the system's or lie in a workspace, which keeping them would narrow
// (no new entries on the way to them); the application skips those while one of its launches may
// write them (platform/sandbox/agent_writable.hpp).
std::vector<std::filesystem::path> program_places(const HomeFolder& home_folder);

// What a file tool does with a path.
enum class Reach { Read, Write };

// The kept home places, the application's own folders (app_folders.hpp) and the program places,
// each by its name and where it really leads (held for a second: see kept_places.cpp), for judging
// the real paths an agent's file tools act on: Out and Credential places and the application's
// folders are withheld, the others unwritable. A path in `within` (the real
// workspace root or search folder) is judged against the places in it alone: the places that hold
// `within` are left out, as the shell's grant of a root inside them wins, for the user chose a
// folder there; a withheld place that is `within` itself is the user's grant of it, an unwritable
// one stays, so such a root is read only, as the shell's is. A path elsewhere (a link led out of
// `within`) is judged against every place.
class KeptPlaces {
public:
    explicit KeptPlaces(const std::filesystem::path& within);

    // Errors: "Path '{}' is kept out of reach of agents" for a withheld place,
    // "Path '{}' is read-only to agents" for a write in an unwritable one.
    Status admits(const std::filesystem::path& real, Reach reach) const;

    // Whether a real path is a withheld place or lies in one.
    bool withholds(std::string_view real) const;

    // What a real folder given whole (a container's bind) would reach: a withheld place that it
    // is, lies in or holds, `within` included; else, for a write, an unwritable one, of the
    // places `admits` would judge a path in the folder by.
    enum class FolderReach { Clear, InWithheld, HoldsWithheld, InUnwritable, HoldsUnwritable };
    FolderReach reach_of_folder(const std::filesystem::path& real, Reach reach) const;

    struct Forms {
        std::vector<std::string> withheld;
        std::vector<std::string> unwritable;
    };

private:
    const Forms& forms_for(std::string_view real) const;

    std::string within_;
    std::shared_ptr<const Forms> all_;
    Forms in_within_;
};

} // namespace tarn::policies::mount
