#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::shell {

// Paths of one-time URLs under the application's origin.
inline constexpr std::string_view kStreamPathPrefix = "/.stream/";

struct StreamChunk {
    std::string bytes;
    bool end = false;
};

// Bytes that arrive over time, read by the page from a one-time URL.
class ByteSource {
public:
    using ReadCallback = std::move_only_function<void(Result<StreamChunk>)>;

    virtual ~ByteSource() = default;
    // The next bytes, the end, or the failure; one read at a time. The callback runs once, on
    // any thread, possibly before read returns.
    virtual void read(ReadCallback done) = 0;
    // The page stopped reading before the end or a failure.
    virtual void abandon() = 0;
};

// What a one-time URL serves: bytes known in full, or a source read as the page pulls.
using StreamBody = std::variant<std::string, std::unique_ptr<ByteSource>>;

// One-time URLs "tarn://localhost/.stream/{token}": the first request of a URL takes its body,
// later ones find nothing. A URL not requested within its lifetime is dropped with its body (a
// source is abandoned), so a page that never reads one does not keep it until exit. Tokens are
// random, so other frames cannot guess them. Thread-safe.
class StreamUrls {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    static constexpr Clock::duration kLifetime = std::chrono::seconds(60);

    explicit StreamUrls(Clock::duration lifetime = kLifetime, Now now = Clock::now)
        : lifetime_(lifetime), now_(std::move(now)) {}

    std::string publish(StreamBody body);
    // The body of a path under kStreamPathPrefix, taken out; none when unknown, taken or expired.
    std::optional<StreamBody> take(std::string_view path);
    // Drops the bodies whose lifetime has passed; answers how many.
    std::size_t drop_expired();

private:
    struct Entry {
        StreamBody body;
        Clock::time_point expires_at;
    };

    // Takes the expired entries out of the map; the caller drops them outside the lock.
    std::vector<Entry> take_expired_locked(Clock::time_point now);
    // Drops bodies taken out of the map: a source learns that nobody will read it.
    static void drop(std::vector<Entry>& entries);

    const Clock::duration lifetime_;
    const Now now_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> bodies_;
};

} // namespace tarn::platform::shell
