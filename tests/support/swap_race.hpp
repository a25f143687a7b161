#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace tarn::testing {

// Races a guard between its check and its use: `folder` is moved to `path`, a link to `outside`
// is put where the folder was, and a thread keeps exchanging the two names atomically
// (renameat2 RENAME_EXCHANGE) until destroyed. `path` always exists, alternately the folder and
// the link; a check that sees the folder may be followed by a use that meets the link.
// A file and a link to a file outside race the same way. On destruction the folder is left at
// `path` and the link removed.
class FolderSwapper {
public:
    FolderSwapper(std::filesystem::path path, std::filesystem::path folder,
                  std::filesystem::path outside);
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

} // namespace tarn::testing
