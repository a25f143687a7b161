#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/fs/unique_fd.hpp"
#include "platform/text/text_map.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/kept_places.hpp"

namespace tarn::workspace::files {

// Whether a path rg printed, taken in `directory`, is blocked by the mount policy or, where it
// really leads, lies in a place withheld from agents.
bool is_result_path_blocked(const std::filesystem::path& directory, std::string_view printed,
                            const policies::mount::MountAllowlist& allowlist);

// is_result_path_blocked for the many paths one rg run prints in `directory`, with the same
// verdicts: a path printed again right after itself (rg prints a file's matches together) is
// not checked again, and the folders on the way are resolved
// once each from the folder above, so a path costs one lstat of its last name, taken through a
// descriptor of its folder (a link there is resolved in full); the blocked patterns are prepared
// once. A folder many names are looked up in is listed once instead, and only the names listed
// as links, or of a type the listing does not tell, are looked up from then on.
class ResultPathFilter {
public:
    ResultPathFilter(const std::filesystem::path& directory,
                     const policies::mount::MountAllowlist& allowlist)
        : directory_(directory.native()), patterns_(allowlist.blocked_patterns), kept_(directory) {}

    bool blocked(std::string_view printed);

private:
    using NameSet = std::unordered_set<std::string, platform::text::TextHash, std::equal_to<>>;

    struct Folder {
        // What canonicalize_with_missing_tail answers for the folder.
        std::optional<std::string> real;
        // Names looked up in it so far; the folder is listed when they reach kLookupsBeforeListing.
        std::size_t lookups = 0;
        // False once a lookup failed other than by a missing name: its names are then looked up
        // one by one, as the full walk would meet the same failure.
        bool listable = true;
        // Once listed: the names that still need a lookup.
        std::optional<NameSet> unsure_names;
    };

    // What canonicalize_with_missing_tail answers for the printed path in `directory_`.
    std::optional<std::string> real_path(std::string_view printed);
    // The same for a folder named by a relative text without "." or ".." parts: its parent's,
    // then its own name, so that a new folder costs one lstat.
    Folder& real_folder(std::string_view folder);
    // `name` below a resolved folder while it is no link (a missing one is kept as written);
    // none where it must be resolved in full.
    std::optional<std::string> plain_name_below(Folder& folder, std::string_view name);
    // lstat of `candidate`, a plain name joined to `real_folder`, through a descriptor of the
    // folder: rg's threads print the files of a few folders in turns.
    int lstat_below(const std::string& real_folder, const std::string& candidate,
                    struct stat& info);
    // A descriptor of the resolved folder, kept among the last few opened; -1 when it cannot
    // be opened.
    int folder_fd(const std::string& real_folder);
    // The folder's names that are links or of an untold type; none when it cannot be read whole.
    std::optional<NameSet> unsure_names_in(const std::string& real_folder);
    std::optional<std::string> in_full(std::string_view printed) const;
    static void join_into(std::string& text, std::string_view folder, std::string_view name);
    static std::string joined_text(std::string_view folder, std::string_view name);

    std::string directory_;
    policies::mount::BlockedPatterns patterns_;
    policies::mount::KeptPlaces kept_;
    std::string last_printed_;
    bool last_verdict_ = false;
    bool judged_any_ = false;
    // The printed path joined to the folder, kept to be written over by the next.
    std::string joined_;
    platform::text::TextMap<Folder> folders_;
    struct OpenFolder {
        std::string path;
        platform::fs::UniqueFd fd;
    };
    std::array<OpenFolder, 16> open_folders_;
    std::size_t next_open_folder_ = 0;
};

} // namespace tarn::workspace::files
