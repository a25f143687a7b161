#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

namespace tarn::turns::checkpoints {

// Keeps other checkpoint work off one turn folder while it lives, so two captures of a turn
// can't drop each other's index entries. Different turns never wait for each other.
class TurnLock {
public:
    explicit TurnLock(const std::filesystem::path& turn_directory);

private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> lock_;
};

} // namespace tarn::turns::checkpoints
