/*
 * Opens connections to the application database, either fresh for a single caller or pooled for
 * repeated searches. A pooled connection is lent out as a lease and comes back when the lease is
 * destroyed, so the pool must outlive its leases. It is reused only while the path still leads to
 * the file it was opened on.
 */
#include "semantic/history_search/connection.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "database/sessions/openers.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"

namespace tarn::semantic::history_search {

namespace {

// 10 s busy timeout, foreign keys on, the file's journal mode left as it is.
Result<platform::sqlite::Connection> open_at(const std::filesystem::path& database) {
    return database::sessions::open_sqlite_connection(database,
                                                      {.busy_timeout = std::chrono::seconds(10),
                                                       .create_if_missing = true,
                                                       .foreign_keys = true,
                                                       .journal_mode = std::nullopt});
}

std::optional<SearchConnections::FileId> file_id(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Device and inode together tell a replaced file from the old one, even though the path is the
    // same.
    return SearchConnections::FileId{status.st_dev, status.st_ino};
}

} // namespace

Result<platform::sqlite::Connection>
open_search_connection(const platform::shell::AppPaths& paths) {
    TARN_TRY(database, platform::shell::app_database_path(paths));
    return open_at(database);
}

SearchConnections::Lease::~Lease() {
    // A lease without a pool or a connection has nothing to return.
    if (pool_ != nullptr && kept_) {
        pool_->give_back(std::move(*kept_));
    }
}

Result<SearchConnections::Lease> SearchConnections::take(const std::filesystem::path& database) {
    const auto current = file_id(database);
    // Declared outside the locked block so that outdated connections are closed after the mutex is
    // released.
    std::vector<Kept> replaced;
    {
        std::lock_guard lock(mutex_);
        while (!idle_.empty()) {
            Kept kept = std::move(idle_.back());
            idle_.pop_back();
            if (current && kept.file == *current) {
                return Lease(*this, std::move(kept));
            }
            replaced.push_back(std::move(kept));
        }
    }
    TARN_TRY(connection, open_at(database));
    // A negative cache_size is in KiB; a positive one would count pages.
    TARN_CHECK(connection.execute_script(fmt::format("PRAGMA cache_size = -{}", kCacheKiB)));
    connection.keep_statements(kKeptStatements);
    // Read again because opening may have created the file, in which case `current` is empty.
    const auto opened = file_id(database);
    if (!opened) {
        return fail(fmt::format("Failed to open sqlite database {}: it is gone", database.string()));
    }
    return Lease(*this, Kept{std::move(connection), *opened, {}, {}});
}

void SearchConnections::give_back(Kept kept) {
    std::lock_guard lock(mutex_);
    // When the pool is full the connection is not stored, and it closes as `kept` goes away.
    if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(kept));
    }
}

} // namespace tarn::semantic::history_search
