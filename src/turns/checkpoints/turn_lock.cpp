#include "turns/checkpoints/turn_lock.hpp"

#include <map>
#include <string>

namespace tarn::turns::checkpoints {

namespace {

// One mutex per turn folder in use; entries go once no lock holds them.
std::shared_ptr<std::mutex> mutex_for(const std::filesystem::path& turn_directory) {
    static std::mutex table_mutex;
    static std::map<std::string, std::weak_ptr<std::mutex>> table;
    std::scoped_lock guard(table_mutex);
    std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = table[turn_directory.string()];
    auto mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    return mutex;
}

} // namespace

TurnLock::TurnLock(const std::filesystem::path& turn_directory)
    : mutex_(mutex_for(turn_directory)), lock_(*mutex_) {}

} // namespace tarn::turns::checkpoints
