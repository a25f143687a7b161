/*
 * Hands out one-time URLs for reply bodies and gives each body to the first request that names it.
 * publish files a body under a random token with an expiry time, and take removes it again by
 * path. Both of them, and drop_expired, sweep out expired entries while holding the mutex, then
 * pass them to drop once it is released, so a source's abandon never runs under the lock.
 */
#include "platform/shell/stream_urls.hpp"

#include "platform/shell/bridge.hpp"
#include "platform/shell/random_hex.hpp"

namespace tarn::platform::shell {

void StreamUrls::drop(std::vector<Entry>& entries) {
    for (auto& entry : entries) {
        if (auto* source = std::get_if<std::unique_ptr<ByteSource>>(&entry.body)) {
            (*source)->abandon();
        }
    }
    entries.clear();
}

// The caller must hold mutex_. An expiry equal to now counts as passed: with a 60 s lifetime, a
// body published at 0 s is gone at 60 s.
std::vector<StreamUrls::Entry> StreamUrls::take_expired_locked(Clock::time_point now) {
    std::vector<Entry> expired;
    for (auto it = bodies_.begin(); it != bodies_.end();) {
        if (it->second.expires_at <= now) {
            expired.push_back(std::move(it->second));
            it = bodies_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::string StreamUrls::publish(StreamBody body) {
    std::string token = random_hex(16);
    std::string url = std::string(kAppOrigin) + std::string(kStreamPathPrefix) + token;
    const auto now = now_();
    std::vector<Entry> expired;
    {
        std::lock_guard lock(mutex_);
        expired = take_expired_locked(now);
        bodies_.emplace(std::move(token), Entry{std::move(body), now + lifetime_});
    }
    drop(expired);
    return url;
}

std::optional<StreamBody> StreamUrls::take(std::string_view path) {
    if (!path.starts_with(kStreamPathPrefix)) {
        return std::nullopt;
    }
    std::optional<StreamBody> body;
    std::vector<Entry> expired;
    {
        std::lock_guard lock(mutex_);
        // Sweeping before the lookup keeps an expired body from being served.
        expired = take_expired_locked(now_());
        auto found = bodies_.find(path.substr(kStreamPathPrefix.size()));
        if (found != bodies_.end()) {
            body = std::move(found->second.body);
            bodies_.erase(found);
        }
    }
    drop(expired);
    return body;
}

std::size_t StreamUrls::drop_expired() {
    std::vector<Entry> expired;
    {
        std::lock_guard lock(mutex_);
        expired = take_expired_locked(now_());
    }
    const std::size_t count = expired.size();
    drop(expired);
    return count;
}

} // namespace tarn::platform::shell
