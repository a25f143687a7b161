#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "turns/queue/operations.hpp"

namespace tarn::turns::queue::testing {

std::vector<std::string> contents(const std::vector<TurnQueueItem>& items);

// The whole text of a file, or none when it does not exist.
std::optional<std::string> file_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// Files in `folder` whose names end with ".corrupt.json".
std::vector<std::filesystem::path> corrupt_copies(const std::filesystem::path& folder);

// A store in a fresh folder, with every event it sends kept in order.
class QueueFixture {
public:
    explicit QueueFixture(Clock clock = std::chrono::system_clock::now);

    TurnQueueManager& manager() { return *manager_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path file() const { return folder_.path() / kStoreFileName; }
    std::filesystem::path log_file() const { return folder_.path() / kChangeLogFileName; }

    // A fresh manager over the same folder, as after a restart.
    void restart();

    // The text of the store a start would load now: the file with the log's changes applied,
    // before any compaction.
    std::string saved_on_disk() const;

    SnapshotListener listener();
    std::vector<TurnQueueSnapshot> events;

private:
    tarn::testing::TempDir folder_{"tarn-turn-queue"};
    Clock clock_;
    std::optional<TurnQueueManager> manager_;
};

} // namespace tarn::turns::queue::testing
