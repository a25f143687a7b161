#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/sqlite/connection.hpp"
#include "platform/whatsapp/store.hpp"

namespace tarn::channels::whatsapp_backend {

// The one connection a store's statements run on, handed to one request at a time. Waiting
// requests are served in arrival order; a connection is tested before it is handed out and
// opened again once it has been idle or alive too long.
class SnapshotPool {
public:
    struct Limits {
        std::chrono::milliseconds wait{std::chrono::seconds(30)};
        std::chrono::milliseconds idle{std::chrono::minutes(10)};
        std::chrono::milliseconds life{std::chrono::minutes(30)};
    };

    SnapshotPool(std::filesystem::path file, platform::sqlite::Connection first, Limits limits);
    SnapshotPool(std::filesystem::path file, platform::sqlite::Connection first)
        : SnapshotPool(std::move(file), std::move(first), Limits{}) {}

    // `work` answers a StoreResult; a request that waits past the limit fails with a database
    // error without running it.
    template <class Work>
    auto with_connection(Work work) -> std::invoke_result_t<Work, platform::sqlite::Connection&> {
        auto connection = acquire();
        if (!connection) {
            return std::unexpected(std::move(connection.error()));
        }
        const Release release{*this};
        return work(**connection);
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Release {
        SnapshotPool& pool;
        ~Release() { pool.release(); }
    };

    platform::whatsapp::StoreResult<platform::sqlite::Connection*> acquire();
    void release();
    // Only the request holding the pool calls this.
    platform::whatsapp::StoreResult<> refresh_connection();

    std::filesystem::path file_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint64_t> waiting_;
    std::uint64_t next_ticket_ = 0;
    bool busy_ = false;
    std::optional<platform::sqlite::Connection> connection_;
    Clock::time_point opened_at_;
    Clock::time_point last_used_;
};

} // namespace tarn::channels::whatsapp_backend
