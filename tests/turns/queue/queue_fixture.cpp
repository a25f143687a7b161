/*
 * Gives the queue tests a manager over a temporary folder, plus helpers that read and write its
 * files as raw bytes. The manager can be reopened on the same folder, and the state on disk can be
 * rebuilt without it from store file and log, for comparison with memory.
 */
#include "queue_fixture.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "turns/queue/store_file.hpp"

namespace tarn::turns::queue::testing {

namespace fs = std::filesystem;

std::vector<std::string> contents(const std::vector<TurnQueueItem>& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) {
        texts.push_back(item.content);
    }
    return texts;
}

std::optional<std::string> file_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

std::vector<fs::path> corrupt_copies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".corrupt.json")) {
            copies.push_back(entry.path());
        }
    }
    return copies;
}

QueueFixture::QueueFixture(Clock clock) : clock_(std::move(clock)) {
    restart();
}

void QueueFixture::restart() {
    // Destroys the old manager before the new one opens the folder, so the two never overlap. If
    // opening throws, no manager is left.
    manager_.reset();
    auto opened = TurnQueueManager::open(folder_.path(), clock_);
    if (!opened) {
        throw std::runtime_error(opened.error());
    }
    manager_.emplace(std::move(*opened));
}

std::string QueueFixture::saved_on_disk() const {
    const auto store = file_text(file()).value_or("");
    // A missing or empty store file counts as an empty store.
    auto saved = store.empty() ? PersistedTurnQueues{} : parse_store_file(store).value();
    const auto replayed = replay_change_log(file_text(log_file()).value_or(""), store, saved);
    // A partly applied log would give a misleading store, so it throws instead.
    if (replayed.stale || replayed.torn_tail || replayed.damage) {
        throw std::runtime_error("the log does not follow the store file whole");
    }
    return render_store_file(saved).value();
}

SnapshotListener QueueFixture::listener() {
    // Captures this, so the fixture must outlive the listener and stay in place.
    return [this](const TurnQueueSnapshot& snapshot) { events.push_back(snapshot); };
}

} // namespace tarn::turns::queue::testing
