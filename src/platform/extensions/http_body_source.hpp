#pragma once

#include <memory>

#include "platform/extensions/http_fetch.hpp"
#include "platform/shell/stream_urls.hpp"

namespace tarn::platform::extensions {

// A response body read from its one-time URL: each read is a read of the body id, and the page
// that stops before the end cancels the body. After a failure the body id stays, so that
// "fetch_read_body" tells the page the cause, as it does for its own reads.
class HttpBodySource final : public shell::ByteSource {
public:
    HttpBodySource(std::weak_ptr<Fetches> fetches, Fetches::Rid rid);

    void read(ReadCallback done) override;
    void abandon() override;

private:
    std::weak_ptr<Fetches> fetches_;
    Fetches::Rid rid_;
};

} // namespace tarn::platform::extensions
