#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace tarn::testing {

// How a file's bytes are served.
enum class HubDelivery {
    Normal,        // honours Range and If-Range
    IgnoreRange,   // always the whole file with 200
    IgnoreIfRange, // honours Range, not If-Range: a range of what it has, as a cache may send
    Truncated,     // announces the whole length, sends half and closes
    Overlong,      // announces the length and sends 100 bytes more
    Stalled,       // sends half, then holds the connection
    Unsized,       // states no length: the whole file in one chunk of a chunked body
};

struct FakeHubFile {
    std::string content{};
    std::string etag{}; // empty: none is sent
    HubDelivery delivery = HubDelivery::Normal;
    // Non-zero: the file's download answers this status with a short body.
    int status = 0;
    // The size the tree listing states; none: the content's length. Negative: no size at all.
    std::optional<long long> listed_size = std::nullopt;
    // Listed with its SHA-256 under "lfs", as the hub lists large files; the digest of the
    // content unless `listed_sha256` gives another.
    bool in_lfs = true;
    std::optional<std::string> listed_sha256 = std::nullopt;
    // The git blob id listed as "oid": a large file's names its pointer, not its bytes; a file
    // kept in git lists its content's id unless this gives another (empty: no "oid" at all).
    std::optional<std::string> listed_oid = std::nullopt;
};

// The Hugging Face hub on loopback: the model search ("/api/models?search=…", every repository
// whose name holds the text, tagged "gguf" when it has a GGUF file), the model API
// ("/api/models/{owner}/{repo}" with its files as "siblings", and its "/tree/{sha}" listing) and
// downloads at "/{owner}/{repo}/resolve/{rev}/{file}", which redirect to "/cdn/..." as the real hub
// does.
class FakeHuggingFaceHub {
public:
    FakeHuggingFaceHub();

    // Adds or replaces a file of a repository ("owner/repo").
    void put(const std::string& repo, const std::string& path, FakeHubFile file);
    // The model API answers this status for the repository.
    void fail_info(const std::string& repo, int status);
    // Body bytes per send and the pause after each, so a test can act mid-transfer.
    void pace(std::size_t piece_bytes, std::chrono::milliseconds delay);

    // The value for VESKTARN_HF_URL.
    std::string url() const { return server_.url(""); }
    std::string sha() const { return "0123456789abcdef0123456789abcdef01234567"; }
    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }
    // The download requests (to "/cdn/") so far.
    std::vector<HttpRequestSeen> downloads() const;
    // Bytes of file bodies sent so far.
    std::size_t body_bytes_sent() const { return body_bytes_sent_; }

private:
    void answer(const HttpRequestSeen& request, HttpReply& reply);
    void answer_search(const std::string& search, HttpReply& reply);
    void answer_info(const std::string& repo, HttpReply& reply);
    void answer_tree(const std::string& repo, HttpReply& reply);
    void answer_file(const HttpRequestSeen& request, const std::string& repo,
                     const std::string& path, HttpReply& reply);
    bool send_body(HttpReply& reply, std::string_view bytes);

    mutable std::mutex mutex_;
    // Shared, so a request for a large file copies no bytes.
    std::map<std::string, std::map<std::string, std::shared_ptr<const FakeHubFile>>> repos_;
    std::map<std::string, int> info_failures_;
    std::size_t piece_bytes_ = 0;
    std::chrono::milliseconds delay_{0};
    std::atomic<std::size_t> body_bytes_sent_{0};
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
