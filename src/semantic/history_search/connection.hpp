#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "semantic/history_search/chat_titles.hpp"
#include "semantic/history_search/sql_filters.hpp"

namespace tarn::semantic::history_search {

// A fresh connection to the application database for one search or fetch: 10 s busy timeout,
// foreign keys on, the file's journal mode left as it is.
Result<platform::sqlite::Connection> open_search_connection(const platform::shell::AppPaths& paths);

// Connections for searches and fetches, kept open between them: a search typed letter by letter
// runs many in a row, and a kept connection has the schema read, its statements prepared, the
// pages a search needs in its cache and the Davir refresh chats read. Each serves one caller at a
// time; one whose database file was replaced since (a different file at the path) is closed.
// Thread-safe.
class SearchConnections {
public:
    // SQLite's default page cache of 2 MiB is outgrown by one search over a long history.
    static constexpr int kCacheKiB = 16 * 1024;
    static constexpr std::size_t kMaxIdle = 2;
    // A search runs up to six statements, their texts set by its filters and its number of words.
    static constexpr std::size_t kKeptStatements = 32;

    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId&) const = default;
    };

    struct Kept {
        platform::sqlite::Connection connection;
        FileId file;
        PulseConversationsMemo pulse;
        ChatTitlesMemo titles;
    };

    // A connection that goes back to the pool when the lease ends.
    class Lease {
    public:
        Lease(SearchConnections& pool, Kept kept) : pool_(&pool), kept_(std::move(kept)) {}
        Lease(Lease&& other) noexcept
            : pool_(std::exchange(other.pool_, nullptr)), kept_(std::move(other.kept_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        platform::sqlite::Connection& operator*() { return kept_->connection; }
        PulseConversationsMemo& pulse() { return kept_->pulse; }
        ChatTitlesMemo& titles() { return kept_->titles; }

    private:
        SearchConnections* pool_;
        std::optional<Kept> kept_;
    };

    Result<Lease> take(const std::filesystem::path& database);

private:
    void give_back(Kept kept);

    std::mutex mutex_;
    std::vector<Kept> idle_;
};

} // namespace tarn::semantic::history_search
