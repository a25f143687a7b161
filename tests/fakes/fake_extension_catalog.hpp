#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

// The maker's extension catalogue on loopback: "GET /api/extensions/catalog" pages through the
// published entries, "POST /api/extensions/catalog/{id}/download" names the package's address,
// "/packages/{id}.zip" serves its bytes, and "/api/app/extensions/ratings" reads (GET) and
// "/api/app/extensions/ratings/{id}" sets (PUT {rating}) the ratings of the bearer token's user.
// Point VESKTARN_EXTENSION_CATALOG_URL at url().
class FakeExtensionCatalog {
public:
    FakeExtensionCatalog();

    std::string url() const { return server_.url(""); }

    // Publishes `package` (zip bytes) under `entry`, whose package size and digest are filled
    // in from the bytes unless the entry already gives them.
    void publish(Json entry, std::string package);

    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }

    // The ratings set so far, by bearer token, then by extension id.
    std::map<std::string, std::map<std::string, int>> ratings() const;

private:
    void answer(const HttpRequestSeen& request, HttpReply& reply);

    struct Published {
        Json entry;
        std::string package;
    };

    mutable std::mutex mutex_;
    std::vector<Published> published_;
    std::map<std::string, std::map<std::string, int>> ratings_;
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
