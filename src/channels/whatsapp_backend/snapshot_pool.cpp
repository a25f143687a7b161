#include "channels/whatsapp_backend/snapshot_pool.hpp"

#include <algorithm>

#include "channels/database.hpp"

namespace tarn::channels::whatsapp_backend {

using platform::whatsapp::StoreError;
using platform::whatsapp::StoreResult;

SnapshotPool::SnapshotPool(std::filesystem::path file, platform::sqlite::Connection first,
                           Limits limits)
    : file_(std::move(file)), limits_(limits), connection_(std::move(first)),
      opened_at_(Clock::now()), last_used_(opened_at_) {}

StoreResult<platform::sqlite::Connection*> SnapshotPool::acquire() {
    {
        std::unique_lock lock(mutex_);
        const auto ticket = next_ticket_++;
        waiting_.push_back(ticket);
        const bool turn = changed_.wait_for(lock, limits_.wait,
                                            [&] { return !busy_ && waiting_.front() == ticket; });
        if (!turn) {
            waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
            changed_.notify_all();
            return std::unexpected(
                StoreError{StoreError::Kind::Database,
                           "timed out waiting for the WhatsApp session database connection"});
        }
        waiting_.pop_front();
        busy_ = true;
    }
    if (auto fresh = refresh_connection(); !fresh) {
        release();
        return std::unexpected(std::move(fresh.error()));
    }
    return &*connection_;
}

void SnapshotPool::release() {
    {
        const std::lock_guard lock(mutex_);
        busy_ = false;
        last_used_ = Clock::now();
    }
    changed_.notify_all();
}

StoreResult<> SnapshotPool::refresh_connection() {
    const auto now = Clock::now();
    const bool usable = connection_ && now - opened_at_ < limits_.life &&
                        now - last_used_ < limits_.idle &&
                        connection_->execute_script("SELECT 1").has_value();
    if (usable) {
        return {};
    }
    connection_.reset();
    auto opened = open_channel_database(file_);
    if (!opened) {
        return std::unexpected(StoreError{StoreError::Kind::Database, std::move(opened.error())});
    }
    connection_.emplace(std::move(*opened));
    opened_at_ = now;
    return {};
}

} // namespace tarn::channels::whatsapp_backend
