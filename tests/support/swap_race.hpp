#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarn::testing {

// Races a guard between its check and its use: `folder` is moved to `path`, a link to `outside`
// is put where the folder was, and a thread keeps exchanging the two names atomically
// (renameat2 RENAME_EXCHANGE) until destroyed. `path` always exists, alternately the folder and
// the link; a check that sees the folder may be followed by a use that meets the link.
// A file and a link to a file outside race the same way. On destruction the folder is left at
// `path` and the link removed.
class FolderSwapper {
public:
    // `pause`: how long each name holds after an exchange; none keeps exchanging at full speed.
    FolderSwapper(std::filesystem::path path, std::filesystem::path folder,
                  std::filesystem::path outside, std::chrono::microseconds pause = {});
    ~FolderSwapper();
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    // Exchanges made so far.
    long swaps() const { return swaps_.load(); }

private:
    bool exchange();

    std::filesystem::path path_;
    std::filesystem::path spare_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// A folder outside every allowed root holding planted files that a race must never let a call
// read, list or change: "shared.py" and "d/planted.py", named like a file and a folder of the
// raced workspace, and "planted.py". All hold "planted_secret = value"; the folder's own path
// does not hold the marker.
class PlantedOutside {
public:
    static constexpr std::string_view kMarker = "planted";

    PlantedOutside();

    const std::filesystem::path& path() const { return path_; }
    // Whether an answer shows a planted file's name or content.
    static bool shown_in(std::string_view answer) {
        return answer.find(kMarker) != std::string_view::npos;
    }
    // Every entry below the folder, files with their bytes; equal before and after a race means
    // nothing was written, edited or made there.
    std::vector<std::pair<std::string, std::string>> contents() const;

private:
    TempDir temp_{"tarn-race"};
    std::filesystem::path path_;
};

struct SwapTally {
    // Calls that acted (were not refused), and of them those whose answer showed a planted file.
    int answers = 0;
    int escapes = 0;
    bool outside_changed = false;
    long swaps = 0;
};

// Calls `call` while the folder `folder` (a workspace root, or a folder below it) keeps being
// exchanged with a link to `outside` (see FolderSwapper), until `answers` calls have acted, or
// 100 times as many were made and a minute has passed: on a busy machine a slow call meets a
// swap far more often. `call` answers the text to check, or none when it was refused.
// `pause` as FolderSwapper's: a call that checks its root many times passes its checks only
// while the names hold still. The folder is back in place afterwards.
SwapTally race_folder_swap(const std::filesystem::path& folder, const PlantedOutside& outside,
                           int answers, const std::function<std::optional<std::string>()>& call,
                           std::chrono::microseconds pause = {});

} // namespace tarn::testing
