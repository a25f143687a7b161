#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "database/sessions/write_group.hpp"
#include "platform/shell/worker.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::sessions {

// One session of the interface: its own connection and its own worker for its whole life.
class SqliteSession {
public:
    SqliteSession(std::filesystem::path path, std::optional<std::string> key,
                  platform::sqlite::Connection connection, platform::shell::Worker worker)
        : database_path(std::move(path)), replacement_key(std::move(key)),
          connection(std::move(connection)), worker(std::move(worker)) {}

    // Interrupts the statement running on the session; no statement starts on it afterwards.
    // For a session taken out of the map.
    void end();
    bool ended() const { return ended_.load(); }

    const std::filesystem::path database_path;
    const std::optional<std::string> replacement_key;
    // Held for a whole statement, so requests on one session run one after another.
    std::mutex connection_mutex;
    platform::sqlite::Connection connection;
    // The writes of the open transaction that wait for its commit; under connection_mutex.
    WriteGroup writes;
    // Runs the session's calls in the order the page sent them, apart from other sessions'.
    const platform::shell::Worker worker;

private:
    std::atomic<bool> ended_{false};
};

// The interface's open sessions by id. A session removed here is ended, and closes once the last
// request that still holds it has finished. The lock covers map operations only, never a statement.
class SqliteSessionManager {
public:
    std::shared_ptr<SqliteSession> get_session(const std::string& id) const;
    void insert_session(std::string id, std::shared_ptr<SqliteSession> session);
    // Removes every session on the same path (compared component by component) opened with the
    // same key, then inserts the new one; answers how many it removed.
    std::size_t insert_session_replacing_key(const std::string& key, std::string id,
                                             std::shared_ptr<SqliteSession> session);
    void remove_session(const std::string& id);

    // A statement running longer is interrupted.
    std::chrono::milliseconds statement_time_limit() const { return time_limit_.load(); }
    void set_statement_time_limit(std::chrono::milliseconds limit) { time_limit_ = limit; }

private:
    std::atomic<std::chrono::milliseconds> time_limit_{std::chrono::seconds(30)};
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<SqliteSession>> sessions_;
};

} // namespace tarn::database::sessions
