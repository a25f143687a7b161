/*
 * Serves an extension catalog over a local HTTP server: a paged listing, a download step that
 * leads to the package bytes, and ratings kept per bearer token. Tests fill it with publish() and
 * read ratings back with ratings(), while answer() handles the requests. These share published_
 * and ratings_ under mutex_.
 */
#include "fakes/fake_extension_catalog.hpp"

#include <algorithm>
#include <string_view>

#include "platform/crypto/sha256.hpp"

namespace tarn::testing {

namespace {

constexpr std::string_view kCatalogPath = "/api/extensions/catalog";
constexpr std::string_view kPackagesPath = "/packages/";
constexpr std::string_view kRatingsPath = "/api/app/extensions/ratings";

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// The value of `key` in the target's query, or `fallback`.
std::size_t query_number(const std::string& target, std::string_view key, std::size_t fallback) {
    const std::string needle = std::string(key) + "=";
    const auto query = target.find('?');
    if (query == std::string::npos) return fallback;
    // The key counts only right after '?' or '&', so "xlimit=5" is not read as limit. For
    // "?offset=20&limit=10", limit gives 10, and stoul() stops at the first character that is not
    // a digit.
    for (std::size_t at = target.find(needle, query); at != std::string::npos;
         at = target.find(needle, at + 1)) {
        if (target[at - 1] == '?' || target[at - 1] == '&') {
            return std::stoul(target.substr(at + needle.size()));
        }
    }
    return fallback;
}

} // namespace

FakeExtensionCatalog::FakeExtensionCatalog() {
    server_.fallback(
        [this](const HttpRequestSeen& request, HttpReply& reply) { answer(request, reply); });
}

void FakeExtensionCatalog::publish(Json entry, std::string package) {
    // Creates the package object if the entry has none. The entry also needs a string "id", which
    // answer() reads for downloads.
    Json& described = entry["package"];
    // Values already in the entry are kept, so a test can publish a size or hash that does not
    // match the bytes. Both are worked out before package is moved away.
    if (!described.contains("sizeBytes")) described["sizeBytes"] = package.size();
    if (!described.contains("sha256")) described["sha256"] = platform::crypto::sha256_hex(package);
    const std::lock_guard lock(mutex_);
    published_.push_back({std::move(entry), std::move(package)});
}

std::map<std::string, std::map<std::string, int>> FakeExtensionCatalog::ratings() const {
    const std::lock_guard lock(mutex_);
    return ratings_;
}

void FakeExtensionCatalog::answer(const HttpRequestSeen& request, HttpReply& reply) {
    const std::string path = path_of(request.target);
    const std::lock_guard lock(mutex_);
    if (path.starts_with(kRatingsPath)) {
        const auto authorization = request.header("Authorization");
        // "Bearer " has 7 characters, so a longer header means a token is present. Any token is
        // accepted and simply names whose ratings are meant.
        if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() <= 7) {
            reply.send(401, R"({"error":"Sign in to rate extensions."})", {{"Content-Type", "application/json"}});
            return;
        }
        // Creates an empty set for a new token, so even a GET makes it appear in ratings().
        auto& mine = ratings_[authorization->substr(7)];
        if (path == kRatingsPath && request.method == "GET") {
            Json list = Json::array();
            for (const auto& [id, rating] : mine) list.push_back({{"extensionId", id}, {"rating", rating}});
            reply.send(200, Json{{"ratings", list}}.dump(), {{"Content-Type", "application/json"}});
            return;
        }
        const Json body = Json::parse(request.body, nullptr, false);
        // Skips the prefix and its slash: ".../ratings/demo" gives "demo". The min() keeps
        // substr() from throwing when the path ends at the prefix; the id is then empty and the
        // request gets 400.
        const std::string id = path.substr(std::min(path.size(), kRatingsPath.size() + 1));
        if (request.method == "PUT" && !id.empty() && body.is_object() && body.contains("rating") &&
            body["rating"].is_number_integer()) {
            // A second PUT for the same id overwrites the first.
            mine[id] = body["rating"].get<int>();
            reply.send(200, Json{{"extensionId", id}, {"rating", mine[id]}}.dump(),
                       {{"Content-Type", "application/json"}});
            return;
        }
        reply.send(400, R"({"error":"Ratings need a whole number."})", {{"Content-Type", "application/json"}});
        return;
    }
    if (path == kCatalogPath && request.method == "GET") {
        const std::size_t offset = query_number(request.target, "offset", 0);
        const std::size_t limit = query_number(request.target, "limit", 100);
        Json entries = Json::array();
        // With 5 entries, offset 2 and limit 2 list indexes 2 and 3. An offset past the end gives
        // an empty list, while total still reports all 5.
        for (std::size_t index = offset; index < published_.size() && index < offset + limit;
             ++index) {
            entries.push_back(published_[index].entry);
        }
        reply.send(200, Json{{"entries", entries}, {"total", published_.size()}}.dump(),
                   {{"Content-Type", "application/json"}});
        return;
    }
    // Goes in publishing order, so with a repeated id the first entry answers, although the
    // listing shows both.
    for (const auto& item : published_) {
        const std::string id = item.entry.at("id").get<std::string>();
        if (path == std::string(kCatalogPath) + "/" + id + "/download" &&
            request.method == "POST") {
            // The URL points back to this same server, where the next branch hands out the bytes.
            const Json answer{{"entry", item.entry},
                              {"downloadUrl", server_.url(std::string(kPackagesPath) + id + ".zip")}};
            reply.send(200, answer.dump(), {{"Content-Type", "application/json"}});
            return;
        }
        if (path == std::string(kPackagesPath) + id + ".zip") {
            reply.send(200, item.package, {{"Content-Type", "application/zip"}});
            return;
        }
    }
    reply.send(404, R"({"error":"Extension not found."})", {{"Content-Type", "application/json"}});
}

} // namespace tarn::testing
