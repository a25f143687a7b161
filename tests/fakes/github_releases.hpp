#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace tarn::testing {

// How a download is served.
enum class AssetDelivery {
    Whole,     // with Content-Length
    Chunked,   // without Content-Length, in two chunks
    Truncated, // announces the whole length, sends half and closes
    Stalled,   // sends half, then holds the connection until the client gives up
};

struct FakeReleaseAsset {
    std::string name;
    std::string body;
    AssetDelivery delivery = AssetDelivery::Whole;
    // The "size" the release states; none: the body's length.
    std::optional<std::uint64_t> stated_size = std::nullopt;
};

// The GitHub REST API's latest-release endpoint of one repository on loopback, with the release's
// assets served from the same server under "/download/".
class FakeGithubReleases {
public:
    explicit FakeGithubReleases(std::string repository = "rtk-ai/rtk");

    // What the endpoint answers from now on.
    void publish(std::string tag, std::vector<FakeReleaseAsset> assets);
    // The endpoint answers this status with an error body instead.
    void fail_with(int status);
    // The endpoint answers this body as it is.
    void answer_raw(std::string body);
    // The endpoint holds the connection without answering.
    void stall();
    // Answers GET `path` (any repository's release listing, say) with this JSON body.
    void answer_path(std::string path, std::string body);
    // Serves a file at `path` of the same server (GitHub's web host has fixed download paths).
    void host_file(std::string path, FakeReleaseAsset asset);
    // The server's own address, for VESKTARN_GITHUB_URL.
    std::string web_url() const { return server_.url(""); }

    // The value for VESKTARN_GITHUB_API_URL.
    std::string api_url() const { return server_.url(""); }
    std::string download_url(const std::string& name) const;
    // Requests for each path so far, in order.
    std::vector<std::string> requested_paths() const;
    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }
    // Set when a Stalled download has sent its first half.
    const std::atomic<bool>& stalled_download_started() const { return stalled_started_; }

private:
    void answer_release(HttpReply& reply);
    void answer_asset(const std::string& name, HttpReply& reply);
    void deliver(const FakeReleaseAsset& asset, HttpReply& reply);
    // Answered the request from answer_path or host_file.
    bool answer_hosted(const std::string& path, HttpReply& reply);

    std::string latest_path_;
    mutable std::mutex mutex_;
    std::string release_body_;
    int release_status_ = 200;
    bool release_stalls_ = false;
    std::vector<FakeReleaseAsset> assets_;
    std::map<std::string, std::string> answers_;
    std::map<std::string, FakeReleaseAsset> files_;
    std::atomic<bool> stalled_started_{false};
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
