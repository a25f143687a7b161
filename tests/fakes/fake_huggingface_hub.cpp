/*
 * Serves repositories held in memory over a loopback HTTP server and lets a test choose how their
 * downloads go wrong. The server's fallback hands a request to answer(), which picks a search,
 * repository info, tree listing, redirect or file answer by its path. A download takes two
 * requests: the resolve address answers 302, and its target under "/cdn/" sends the bytes through
 * send_body(). Handlers and the test's own calls share the maps and the pace under mutex_, which
 * is released before file bytes go out, so a slow or held transfer does not block other requests.
 */
#include "fakes/fake_huggingface_hub.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "platform/crypto/git_blob.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

namespace {

std::string path_of(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// "/a/b/rest" → ("a/b", "rest").
std::optional<std::pair<std::string, std::string>> split_repo(std::string_view path) {
    // The search starts at 1 to step over the leading slash. "/a" has no second slash and gives
    // nothing, "/a/b" gives ("a/b", "") and "/a/b/c/d" gives ("a/b", "c/d"), so a file's path may
    // hold slashes of its own.
    const auto first = path.find('/', 1);
    if (path.empty() || path[0] != '/' || first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = path.find('/', first + 1);
    if (second == std::string_view::npos) {
        return std::pair{std::string(path.substr(1)), std::string()};
    }
    return std::pair{std::string(path.substr(1, second - 1)), std::string(path.substr(second + 1))};
}

// The value of one query parameter, with "+" and "%20" read as blanks; empty when absent.
std::string query_value(const std::string& target, std::string_view name) {
    const auto query = target.find('?');
    if (query == std::string::npos) {
        return {};
    }
    std::string_view rest = std::string_view(target).substr(query + 1);
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const auto pair = rest.substr(0, end);
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
            std::string value(pair.substr(name.size() + 1));
            // Blanks are the one thing decoded: "tiny+llama%20q4" becomes "tiny llama q4", while
            // another escape such as "%2F" stays as it is.
            for (std::size_t at = value.find("%20"); at != std::string::npos;
                 at = value.find("%20")) {
                value.replace(at, 3, " ");
            }
            std::replace(value.begin(), value.end(), '+', ' ');
            return value;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return {};
}

std::string lower(std::string text) {
    for (auto& letter : text) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    return text;
}

// The first byte a Range header asks for. from_chars() stops at the '-', so "bytes=400-" and
// "bytes=400-499" both give 400 and the end is not looked at. A suffix range such as "bytes=-5"
// does not parse as an unsigned number and counts as no range, which leads to the whole file.
std::optional<std::size_t> range_start(const HttpRequestSeen& request) {
    const auto range = request.header("Range");
    if (!range || !range->starts_with("bytes=")) {
        return std::nullopt;
    }
    std::size_t start = 0;
    const char* begin = range->data() + 6;
    if (std::from_chars(begin, range->data() + range->size(), start).ec != std::errc{}) {
        return std::nullopt;
    }
    return start;
}

} // namespace

FakeHuggingFaceHub::FakeHuggingFaceHub() {
    // The handler keeps this object's address, so the object has to stay where it was built.
    // server_ is the last member and is therefore destroyed before the maps and the mutex the
    // handler uses.
    server_.fallback(
        [this](const HttpRequestSeen& request, HttpReply& reply) { answer(request, reply); });
}

void FakeHuggingFaceHub::put(const std::string& repo, const std::string& path, FakeHubFile file) {
    std::lock_guard lock(mutex_);
    // Downloads that already hold the old file's pointer keep it alive and finish with the old
    // bytes.
    repos_[repo][path] = std::make_shared<const FakeHubFile>(std::move(file));
}

void FakeHuggingFaceHub::fail_info(const std::string& repo, int status) {
    std::lock_guard lock(mutex_);
    info_failures_[repo] = status;
}

void FakeHuggingFaceHub::pace(std::size_t piece_bytes, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    piece_bytes_ = piece_bytes;
    delay_ = delay;
}

std::vector<HttpRequestSeen> FakeHuggingFaceHub::downloads() const {
    std::vector<HttpRequestSeen> seen;
    for (auto& request : server_.requests()) {
        if (request.target.starts_with("/cdn/")) {
            seen.push_back(std::move(request));
        }
    }
    return seen;
}

void FakeHuggingFaceHub::answer(const HttpRequestSeen& request, HttpReply& reply) {
    const std::string path = path_of(request.target);
    constexpr std::string_view kApi = "/api/models";
    // The bare address is the search and has to be tested first, since the prefix test below
    // matches it too.
    if (path == kApi) {
        answer_search(query_value(request.target, "search"), reply);
        return;
    }
    if (path.starts_with(kApi)) {
        const auto parts = split_repo(std::string_view(path).substr(kApi.size()));
        if (!parts) {
            reply.send(404, "not found");
        } else if (parts->second.empty()) {
            answer_info(parts->first, reply);
        } else if (parts->second == "tree/" + sha()) {
            answer_tree(parts->first, reply);
        } else {
            reply.send(404, "not found");
        }
        return;
    }
    if (path.starts_with("/cdn/")) {
        // Four characters are dropped, not five, to keep the leading slash split_repo() needs:
        // "/cdn/a/b/x.gguf" becomes "/a/b/x.gguf".
        const auto parts = split_repo(std::string_view(path).substr(4));
        if (parts) {
            answer_file(request, parts->first, parts->second, reply);
        } else {
            reply.send(404, "not found");
        }
        return;
    }
    // "/{owner}/{repo}/resolve/{rev}/{file}" → the file's address on the content host.
    const auto parts = split_repo(path);
    if (parts && parts->second.starts_with("resolve/")) {
        // "resolve/" is 8 characters long, so the search begins at the revision and finds the
        // slash after it. For "resolve/main/q/x.gguf" that is 12, and the text from 13 on,
        // "q/x.gguf", goes into the address. The revision itself is not checked.
        const auto revision_end = parts->second.find('/', 8);
        if (revision_end != std::string::npos) {
            reply.send(302, "",
                       {{"Location", fmt::format("/cdn/{}/{}", parts->first,
                                                 parts->second.substr(revision_end + 1))}});
            return;
        }
    }
    reply.send(404, "Entry not found");
}

void FakeHuggingFaceHub::answer_info(const std::string& repo, HttpReply& reply) {
    std::unique_lock lock(mutex_);
    if (const auto failure = info_failures_.find(repo); failure != info_failures_.end()) {
        const int status = failure->second;
        lock.unlock();
        reply.send(status, R"({"error":"Repository not found"})");
        return;
    }
    const bool known = repos_.contains(repo);
    lock.unlock();
    if (!known) {
        reply.send(404, R"({"error":"Repository not found"})");
        return;
    }
    Json siblings = Json::array();
    {
        std::lock_guard files_lock(mutex_);
        for (const auto& [path, file] : repos_[repo]) {
            siblings.push_back({{"rfilename", path}, {"size", file->content.size()}});
        }
    }
    reply.send(200, Json{{"id", repo}, {"sha", sha()}, {"siblings", siblings}}.dump(),
               {{"Content-Type", "application/json"}});
}

void FakeHuggingFaceHub::answer_search(const std::string& search, HttpReply& reply) {
    Json found = Json::array();
    {
        std::lock_guard lock(mutex_);
        for (const auto& [repo, files] : repos_) {
            // Case is ignored on both sides, and a request without a search text matches every
            // repository, as find() of an empty text succeeds.
            if (lower(repo).find(lower(search)) == std::string::npos) {
                continue;
            }
            const bool gguf = std::ranges::any_of(
                files, [](const auto& file) { return file.first.ends_with(".gguf"); });
            found.push_back({{"id", repo},
                             {"tags", gguf ? Json::array({"gguf"}) : Json::array()},
                             {"downloads", 0},
                             {"likes", 0}});
        }
    }
    reply.send(200, found.dump(), {{"Content-Type", "application/json"}});
}

void FakeHuggingFaceHub::answer_tree(const std::string& repo, HttpReply& reply) {
    Json tree = Json::array();
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, file] : repos_[repo]) {
            Json entry = {{"type", "file"}, {"path", path}};
            const long long size =
                file->listed_size.value_or(static_cast<long long>(file->content.size()));
            if (size >= 0) {
                entry["size"] = size;
            }
            const std::string sha256 =
                file->listed_sha256.value_or(platform::crypto::sha256_hex(file->content));
            // For an LFS file the id is computed over a text naming the digest, so it follows
            // listed_sha256, and listed_oid is not used.
            const std::string oid =
                file->in_lfs
                    ? platform::crypto::git_blob_id("pointer to " + sha256)
                    : file->listed_oid.value_or(platform::crypto::git_blob_id(file->content));
            if (!oid.empty()) {
                entry["oid"] = oid;
            }
            if (file->in_lfs) {
                entry["lfs"] = {{"oid", sha256}, {"size", file->content.size()}};
            }
            tree.push_back(std::move(entry));
        }
    }
    reply.send(200, tree.dump(), {{"Content-Type", "application/json"}});
}

// Sends the bytes in the pieces set by pace() and returns false as soon as a write fails, so that
// callers can skip what would follow. With pieces of 4, ten bytes go out as 4, 4 and 2.
bool FakeHuggingFaceHub::send_body(HttpReply& reply, std::string_view bytes) {
    std::size_t piece = 0;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        // Copied once, so a pace() call during a transfer takes effect from the next body, and no
        // lock is held while sleeping.
        piece = piece_bytes_;
        delay = delay_;
    }
    // An unset pace means one write for the whole body; left at 0, the loop would cut empty parts
    // and never end.
    if (piece == 0) {
        piece = bytes.size();
    }
    while (!bytes.empty()) {
        const auto part = bytes.substr(0, piece);
        // Counted before it goes out: a client that has read the whole body may look at the
        // count before this thread is back from the write.
        body_bytes_sent_ += part.size();
        if (!reply.send_raw(part)) {
            return false;
        }
        bytes.remove_prefix(part.size());
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
        }
    }
    return true;
}

void FakeHuggingFaceHub::answer_file(const HttpRequestSeen& request, const std::string& repo,
                                     const std::string& path, HttpReply& reply) {
    std::shared_ptr<const FakeHubFile> shared;
    {
        std::lock_guard lock(mutex_);
        const auto found_repo = repos_.find(repo);
        if (found_repo == repos_.end() || !found_repo->second.contains(path)) {
            reply.send(404, "Entry not found");
            return;
        }
        shared = found_repo->second.at(path);
    }
    const FakeHubFile& file = *shared;
    if (file.status != 0) {
        reply.send(file.status, "refused");
        return;
    }
    HttpHeaders headers;
    if (!file.etag.empty()) {
        headers.emplace_back("ETag", file.etag);
    }
    const std::string_view content = file.content;
    std::size_t start = 0;
    int status = 200;
    if (const auto asked = range_start(request);
        asked && file.delivery != HubDelivery::IgnoreRange) {
        const auto if_range = request.header("If-Range");
        // A range is honoured when there is no If-Range or its tag is the file's current one.
        // Otherwise the client's part belongs to other bytes, and the whole file goes out from 0
        // with 200.
        if (!if_range || *if_range == file.etag || file.delivery == HubDelivery::IgnoreIfRange) {
            // A client that already has all 1000 bytes of a file asks for 1000 and gets 416. The
            // check also keeps substr() below within the content and size() - 1 from wrapping for
            // an empty file.
            if (*asked >= content.size()) {
                reply.send(416, "", {{"Content-Range", fmt::format("bytes */{}", content.size())}});
                return;
            }
            start = *asked;
            status = 206;
            // Asking from 400 of 1000 bytes gives "bytes 400-999/1000" and a body of 600.
            headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", start,
                                                              content.size() - 1, content.size()));
        }
    }
    const std::string_view body = content.substr(start);
    const std::string framing = file.delivery == HubDelivery::Unsized
                                    ? std::string("Transfer-Encoding: chunked")
                                    : fmt::format("Content-Length: {}", body.size());
    // The head goes out raw and apart from the body, because in some deliveries the stated length
    // has to disagree with the bytes sent.
    if (!reply.send_raw(http_response_head(status, headers, framing))) {
        return;
    }
    switch (file.delivery) {
    case HubDelivery::Truncated:
        // Half of what the range left: of 600 announced bytes, 300 are sent.
        send_body(reply, body.substr(0, body.size() / 2));
        return;
    case HubDelivery::Overlong:
        if (send_body(reply, body)) {
            send_body(reply, std::string(100, 'x'));
        }
        return;
    case HubDelivery::Stalled:
        if (send_body(reply, body.substr(0, body.size() / 2))) {
            reply.hold_until_closed();
        }
        return;
    case HubDelivery::Unsized:
        if (send_body(reply, http_chunk(body))) {
            send_body(reply, kHttpLastChunk);
        }
        return;
    case HubDelivery::Normal:
    case HubDelivery::IgnoreRange:
    case HubDelivery::IgnoreIfRange:
        send_body(reply, body);
        return;
    }
}

} // namespace tarn::testing
