/*
 * Keeps shared sessions in a map by id and finds, adds, replaces and removes them under one
 * reader-writer lock. A removal takes the pointer out of the map, releases the lock and only then
 * ends the session, so closing a connection holds up no lookup. A request that fetched the pointer
 * earlier keeps the session alive until it lets go.
 */
#include "database/sessions/session_manager.hpp"

#include <vector>

namespace tarn::database::sessions {

namespace {

// Paths as component lists: repeated separators, "." parts and a trailing separator do not
// count; ".." and links are taken as written.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ai = a.begin();
    auto bi = b.begin();
    auto skip = [](auto& it, const auto& end) {
        while (it != end && (it->empty() || it->native() == ".")) {
            ++it;
        }
    };
    // Both sides skip before each comparison, so "/a//b/./c/" and "/a/b/c" both come down to "/",
    // "a", "b", "c" and match, while "/a/b" and "/a/b/c" differ because one list ends first.
    while (true) {
        skip(ai, a.end());
        skip(bi, b.end());
        if (ai == a.end() || bi == b.end()) {
            return ai == a.end() && bi == b.end();
        }
        if (ai->native() != bi->native()) {
            return false;
        }
        ++ai;
        ++bi;
    }
}

}  // namespace

void SqliteSession::end() {
    // Set before the interrupt, which reaches only a running statement; one about to start is
    // stopped by this flag, through the stop check of StatementInterruption.
    ended_ = true;
    connection.interrupt();
}

std::shared_ptr<SqliteSession> SqliteSessionManager::get_session(const std::string& id) const {
    std::shared_lock lock(mutex_);
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

void SqliteSessionManager::insert_session(std::string id, std::shared_ptr<SqliteSession> session) {
    std::unique_lock lock(mutex_);
    sessions_.insert_or_assign(std::move(id), std::move(session));
}

std::size_t SqliteSessionManager::insert_session_replacing_key(
    const std::string& key, std::string id, std::shared_ptr<SqliteSession> session) {
    // Removed sessions are released after the lock, so no connection closes under it.
    std::vector<std::shared_ptr<SqliteSession>> removed;
    std::unique_lock lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const auto& existing = *it->second;
        // A session opened without a key never matches, whatever `key` holds.
        if (existing.replacement_key == key &&
            same_path(existing.database_path, session->database_path)) {
            removed.push_back(std::move(it->second));
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    // Done under the same lock as the removals, so no other thread finds the old sessions gone and
    // the new one not yet there.
    sessions_.insert_or_assign(std::move(id), std::move(session));
    lock.unlock();
    for (const auto& ended : removed) {
        ended->end();
    }
    return removed.size();
}

void SqliteSessionManager::remove_session(const std::string& id) {
    std::shared_ptr<SqliteSession> removed;
    std::unique_lock lock(mutex_);
    if (auto found = sessions_.find(id); found != sessions_.end()) {
        removed = std::move(found->second);
        sessions_.erase(found);
    }
    lock.unlock();
    if (removed) {
        removed->end();
    }
}

} // namespace tarn::database::sessions
