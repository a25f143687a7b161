#include "platform/shell/stream_urls.hpp"

#include "platform/shell/bridge.hpp"
#include "platform/shell/random_hex.hpp"

namespace tarn::platform::shell {

std::string StreamUrls::publish(StreamBody body) {
    std::string token = random_hex(16);
    std::string url = std::string(kAppOrigin) + std::string(kStreamPathPrefix) + token;
    std::lock_guard lock(mutex_);
    bodies_.emplace(std::move(token), std::move(body));
    return url;
}

std::optional<StreamBody> StreamUrls::take(std::string_view path) {
    if (!path.starts_with(kStreamPathPrefix)) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto found = bodies_.find(path.substr(kStreamPathPrefix.size()));
    if (found == bodies_.end()) {
        return std::nullopt;
    }
    StreamBody body = std::move(found->second);
    bodies_.erase(found);
    return body;
}

} // namespace tarn::platform::shell
