#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
// later ones find nothing. Tokens are random, so other frames cannot guess them. Thread-safe.
class StreamUrls {
public:
    std::string publish(StreamBody body);
    // The body of a path under kStreamPathPrefix, taken out; none when unknown or taken.
    std::optional<StreamBody> take(std::string_view path);

private:
    mutable std::mutex mutex_;
    std::map<std::string, StreamBody, std::less<>> bodies_;
};

} // namespace tarn::platform::shell
