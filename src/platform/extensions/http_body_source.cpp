#include "platform/extensions/http_body_source.hpp"

#include "platform/http/client.hpp"

namespace tarn::platform::extensions {

HttpBodySource::HttpBodySource(std::weak_ptr<Fetches> fetches, Fetches::Rid rid)
    : fetches_(std::move(fetches)), rid_(rid) {}

void HttpBodySource::read(ReadCallback done) {
    auto fetches = fetches_.lock();
    if (!fetches) {
        done(fail(std::string(http::kCancelledText)));
        return;
    }
    fetches->read_body(rid_, [done = std::move(done)](Result<http::BodyChunk> chunk) mutable {
        if (!chunk) {
            // A failed stream makes the page drop the bytes it has not read yet; the stream ends
            // instead, and the page learns of the failure from fetch_read_body, which still
            // answers it.
            done(shell::StreamChunk{{}, true});
            return;
        }
        done(shell::StreamChunk{std::move(chunk->bytes), chunk->end});
    });
}

void HttpBodySource::abandon() {
    if (auto fetches = fetches_.lock()) {
        (void)fetches->cancel_body(rid_);
    }
}

} // namespace tarn::platform::extensions
