/*
 * Plays a release endpoint and its downloads over one loopback HTTP server, with answers the test
 * can change while the server runs. A request's path is tried first against the hosted answers and
 * files, then the latest-release path, then the download prefix, and gets a 404 if none fits. The
 * test's thread writes the scripted state and the server's connection threads read it, so both
 * sides take the same mutex. Replies copy what they need and drop the lock before sending, since a
 * send can wait on the client for as long as it likes.
 */
#include "fakes/github_releases.hpp"

#include "platform/json/json.hpp"

namespace tarn::testing {

namespace {

constexpr std::string_view kDownloadPrefix = "/download/";

} // namespace

FakeGithubReleases::FakeGithubReleases(std::string repository)
    : latest_path_("/repos/" + repository + "/releases/latest") {
    // The handler captures this and runs on the server's threads. The server is the last member
    // declared, so it is destroyed first and joins those threads while the mutex and the scripted
    // state still exist.
    server_.fallback([this](const HttpRequestSeen& request, HttpReply& reply) {
        // Without a '?' find gives npos and the whole target is kept. "/download/a.tgz?x=1"
        // becomes "/download/a.tgz", and the asset looked up is "a.tgz".
        const std::string path = request.target.substr(0, request.target.find('?'));
        // Asked first, so a hosted answer at the latest-release path or under the download prefix
        // wins over the published release.
        if (answer_hosted(path, reply)) {
            return;
        }
        if (path == latest_path_) {
            answer_release(reply);
        } else if (path.starts_with(kDownloadPrefix)) {
            answer_asset(path.substr(kDownloadPrefix.size()), reply);
        } else {
            reply.send(404, R"({"message":"Not Found"})");
        }
    });
}

// Undoes an earlier stall or failure as well as replacing the release.
void FakeGithubReleases::publish(std::string tag, std::vector<FakeReleaseAsset> assets) {
    // Starting from an explicit array lists a release without assets as [] rather than null.
    Json listed = Json::array();
    for (const auto& asset : assets) {
        listed.push_back({{"name", asset.name},
                          {"browser_download_url", download_url(asset.name)},
                          {"size", asset.stated_size.value_or(asset.body.size())},
                          {"content_type", "application/octet-stream"}});
    }
    std::lock_guard lock(mutex_);
    release_body_ = Json{{"tag_name", std::move(tag)}, {"draft", false}, {"assets", listed}}.dump();
    release_status_ = 200;
    release_stalls_ = false;
    assets_ = std::move(assets);
}

void FakeGithubReleases::fail_with(int status) {
    std::lock_guard lock(mutex_);
    release_status_ = status;
}

// Brings the status back to 200 after a failure, but an earlier stall stays in force until the
// next publish.
void FakeGithubReleases::answer_raw(std::string body) {
    std::lock_guard lock(mutex_);
    release_body_ = std::move(body);
    release_status_ = 200;
}

void FakeGithubReleases::stall() {
    std::lock_guard lock(mutex_);
    release_stalls_ = true;
}

std::string FakeGithubReleases::download_url(const std::string& name) const {
    return server_.url(std::string(kDownloadPrefix) + name);
}

std::vector<std::string> FakeGithubReleases::requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) {
        paths.push_back(request.target);
    }
    return paths;
}

// A stall is checked before the status, so it wins when both are set.
void FakeGithubReleases::answer_release(HttpReply& reply) {
    std::unique_lock lock(mutex_);
    if (release_stalls_) {
        lock.unlock();
        reply.hold_until_closed();
        return;
    }
    if (release_status_ != 200) {
        const int status = release_status_;
        lock.unlock();
        reply.send(status, R"({"message":"Not Found"})");
        return;
    }
    const std::string body = release_body_;
    lock.unlock();
    reply.send(200, body, {{"Content-Type", "application/json"}});
}

void FakeGithubReleases::answer_asset(const std::string& name, HttpReply& reply) {
    std::unique_lock lock(mutex_);
    const FakeReleaseAsset* found = nullptr;
    for (const auto& asset : assets_) {
        // Keeps the first match: once found is set the condition is false and later assets of the
        // same name are passed over.
        found = found == nullptr && asset.name == name ? &asset : found;
    }
    if (found == nullptr) {
        lock.unlock();
        reply.send(404, "Not Found");
        return;
    }
    // The pointer leads into assets_, which a publish may replace once the lock is gone, so the
    // asset is copied first.
    const FakeReleaseAsset asset = *found;
    lock.unlock();
    deliver(asset, reply);
}

void FakeGithubReleases::answer_path(std::string path, std::string body) {
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign(std::move(path), std::move(body));
}

void FakeGithubReleases::host_file(std::string path, FakeReleaseAsset asset) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(std::move(path), std::move(asset));
}

// A JSON answer wins over a file at the same path. On false nothing has been sent, so the caller
// can still answer.
bool FakeGithubReleases::answer_hosted(const std::string& path, HttpReply& reply) {
    std::unique_lock lock(mutex_);
    if (const auto answer = answers_.find(path); answer != answers_.end()) {
        const std::string body = answer->second;
        lock.unlock();
        reply.send(200, body, {{"Content-Type", "application/json"}});
        return true;
    }
    if (const auto file = files_.find(path); file != files_.end()) {
        const FakeReleaseAsset asset = file->second;
        lock.unlock();
        deliver(asset, reply);
        return true;
    }
    return false;
}

void FakeGithubReleases::deliver(const FakeReleaseAsset& asset, HttpReply& reply) {
    const std::string_view body = asset.body;
    // Rounds down: a body of 5 bytes splits into 2 and 3. A body of 1 byte has an empty half,
    // which send_chunk skips, so it goes out as a single chunk.
    const std::string_view half = body.substr(0, body.size() / 2);
    switch (asset.delivery) {
    case AssetDelivery::Whole:
        reply.send(200, body);
        return;
    case AssetDelivery::Chunked:
        reply.begin_chunked(200);
        reply.send_chunk(half);
        reply.send_chunk(body.substr(half.size()));
        reply.end_chunked();
        return;
    case AssetDelivery::Truncated:
        // For 5 bytes the head announces 5 and only 2 follow. Returning ends the route, and the
        // server then closes the connection on the short body.
        reply.send_raw(
            http_response_head(200, {}, "Content-Length: " + std::to_string(body.size())));
        reply.send_raw(half);
        return;
    case AssetDelivery::Stalled:
        reply.send_raw(
            http_response_head(200, {}, "Content-Length: " + std::to_string(body.size())));
        reply.send_raw(half);
        // Set after the half is sent and before the hold, so a test that sees the flag knows the
        // download is under way. It is not cleared afterwards.
        stalled_started_ = true;
        reply.hold_until_closed();
        return;
    }
}

} // namespace tarn::testing
