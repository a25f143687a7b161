// The Data Sync side of the fake cloud account service: manifests, cursors and the object store.
#include <algorithm>
#include <charconv>

#include <fmt/chrono.h>

#include "fakes/fake_cloud_account.hpp"

namespace tarn::testing {

namespace {

Json error(std::string_view message) {
    return Json{{"error", message}};
}

// Gives -1 for a missing or non-integer value. No valid size is negative, so prepare-upload
// rejects it, and in commit() it can never equal an object's length.
std::int64_t number_of(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_number_integer() ? found->get<std::int64_t>() : -1;
}

std::string text_of(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// The value of `key` in the query of `path`, or `fallback`.
std::int64_t query_number(const std::string& path, std::string_view key, std::int64_t fallback) {
    const auto query = path.find('?');
    if (query == std::string::npos) return fallback;
    // The search starts at the '?', so the key cannot match inside the path itself.
    const auto needle = std::string(key) + "=";
    auto at = path.find(needle, query);
    if (at == std::string::npos) return fallback;
    at += needle.size();
    std::int64_t value = fallback;
    // Parsing stops at the first non-digit: in "?afterCursor=12&limit=5" the first key gives 12.
    // If there is no number, or it overflows, from_chars leaves `value` untouched and the fallback
    // is returned.
    std::from_chars(path.data() + at, path.data() + path.size(), value);
    return value;
}

std::string utc_now() {
    // Floored to whole seconds, as %S would otherwise print the clock's fraction too.
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

constexpr std::int64_t kMaxObjectBytes = 64 * 1024 * 1024;

} // namespace

std::vector<std::string> FakeCloudAccount::stored_objects() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> objects;
    for (const auto& manifest : manifests_) {
        // Uploaded objects count even before their commit, while a manifest that was only prepared
        // is left out. A relisted manifest repeats its object.
        if (manifest.uploaded) objects.push_back(manifest.object);
    }
    return objects;
}

std::size_t FakeCloudAccount::manifest_count(const std::string& email) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(manifests_, [&](const Manifest& each) {
        // The cursor stays 0 until commit, so this test leaves out uploads that were prepared but
        // not committed.
        return each.user_email == email && each.cursor > 0;
    }));
}

std::int64_t FakeCloudAccount::latest_cursor(const std::string& email) const {
    std::lock_guard lock(mutex_);
    return cursors_.contains(email) ? cursors_.at(email) : 0;
}

std::int64_t FakeCloudAccount::relist(const std::string& email, std::int64_t cursor) {
    std::lock_guard lock(mutex_);
    const auto original = std::ranges::find_if(manifests_, [&](const Manifest& each) {
        return each.user_email == email && each.cursor == cursor;
    });
    if (original == manifests_.end()) return 0;
    // A copy, not a reference, because push_back may reallocate manifests_. With cursors 1 to 3 in
    // use, relisting 1 adds a copy at cursor 4 and leaves the entry at 1 in place.
    Manifest copy = *original;
    copy.id = "manifest-" + std::to_string(next_id_++);
    copy.cursor = ++cursors_[email];
    manifests_.push_back(std::move(copy));
    return manifests_.back().cursor;
}

void FakeCloudAccount::set_presigned_lifetime(std::chrono::milliseconds lifetime) {
    std::lock_guard lock(mutex_);
    presigned_lifetime_ = lifetime;
}

void FakeCloudAccount::fail_next(const std::string& prefix, int status) {
    std::lock_guard lock(mutex_);
    // The prefix is compared with the path after "/api/app/", so object URLs are not affected.
    // Each prefix holds one pending failure; setting it again replaces the status.
    failures_[prefix] = status;
}

std::string FakeCloudAccount::presign(const std::string& manifest_id, const std::string& method) {
    // The counter makes every URL distinct, even for the same manifest: "manifest-4" may get
    // "o5-manifest-4" and later "o6-manifest-4". The expiry is fixed here, so a later lifetime
    // change does not touch URLs already given out.
    const auto token = "o" + std::to_string(next_id_++) + "-" + manifest_id;
    presigned_[token] = {manifest_id, method, std::chrono::steady_clock::now() + presigned_lifetime_};
    return server_.url("/objects/" + token);
}

// Not const, because each call registers a new download URL in presigned_. The caller must hold
// the mutex.
Json FakeCloudAccount::manifest_json(const Manifest& manifest) {
    return {{"manifestId", manifest.id},
            {"cursor", manifest.cursor},
            {"kind", manifest.kind},
            {"deviceId", manifest.device_id},
            {"downloadUrl", presign(manifest.id, "GET")},
            {"sizeBytes", manifest.size_bytes},
            {"objectSha256", manifest.object_sha256}};
}

FakeCloudAccount::Answer FakeCloudAccount::commit(const Json& part, const Device& device) {
    const auto id = text_of(part, "manifestId");
    // Only the device that prepared the upload can commit it, and only once: afterwards the cursor
    // is no longer 0 and a repeat gets 404.
    const auto manifest = std::ranges::find_if(manifests_, [&](const Manifest& each) {
        return each.id == id && each.device_id == device.id && each.cursor == 0;
    });
    if (manifest == manifests_.end()) return {404, error("The upload could not be found.")};
    // The commit's size is compared with the bytes that actually arrived, not with the size
    // announced in prepare-upload.
    if (!manifest->uploaded ||
        static_cast<std::int64_t>(manifest->object.size()) != number_of(part, "sizeBytes")) {
        return {409, error("The uploaded object does not match the commit.")};
    }
    manifest->object_sha256 = text_of(part, "objectSha256");
    manifest->committed_at = utc_now();
    // Cursors count up per account from 1 and are taken only after the checks pass, so a refused
    // commit uses up no number.
    manifest->cursor = ++cursors_[device.user_email];
    return {200, {{"manifestId", manifest->id}, {"cursor", manifest->cursor}}};
}

FakeCloudAccount::Answer FakeCloudAccount::sync_route(const std::string& method,
                                                      const std::string& path, const Json& body,
                                                      const Device& device) {
    if (device.status != "approved") {
        return {403, error("This device does not have access to Data Sync.")};
    }
    const auto& email = device.user_email;
    if (method == "POST" && path == "sync/prepare-upload") {
        const auto size = number_of(body, "sizeBytes");
        const auto kind = text_of(body, "kind");
        // The limit itself is allowed: 67108864 bytes pass, one more is refused.
        if (size < 0 || size > kMaxObjectBytes || (kind != "snapshot" && kind != "delta")) {
            return {400, error("The upload request is not valid.")};
        }
        Manifest manifest{.id = "manifest-" + std::to_string(next_id_++),
                          .user_email = email,
                          .device_id = device.id,
                          .kind = kind,
                          .size_bytes = size};
        // Stored with cursor 0 and no bytes, so pull does not list it until the PUT and the commit
        // have both happened.
        manifests_.push_back(manifest);
        return {200, {{"manifestId", manifest.id}, {"uploadUrl", presign(manifest.id, "PUT")}}};
    }
    if (method == "POST" && path == "sync/commit") return commit(body, device);
    if (method == "POST" && path == "sync/commit-batch") {
        const auto parts = body.find("parts");
        if (parts == body.end() || !parts->is_array() || parts->empty()) {
            return {400, error("A batch needs its parts.")};
        }
        Json committed = Json::array();
        std::int64_t cursor = 0;
        for (const auto& part : *parts) {
            auto answered = commit(part, device);
            // The first part that fails ends the batch with its own status; parts before it keep
            // their cursors. When all succeed, `cursor` is the last and highest one: three parts
            // after cursor 4 get 5, 6 and 7, and the batch answers 7.
            if (answered.status != 200) return answered;
            cursor = answered.body["cursor"].get<std::int64_t>();
            committed.push_back(answered.body);
        }
        return {200, {{"cursor", cursor}, {"manifests", committed}}};
    }
    if (method == "GET" && path.starts_with("sync/pull")) {
        // Clamping to 0 keeps uncommitted manifests out. With afterCursor=-1 their cursor 0 would
        // otherwise pass the "greater than" test.
        const auto after = std::max<std::int64_t>(0, query_number(path, "afterCursor", 0));
        const auto limit = std::clamp<std::int64_t>(query_number(path, "limit", 100), 1, 100);
        std::vector<const Manifest*> listed;
        for (const auto& each : manifests_) {
            if (each.user_email == email && each.cursor > after) listed.push_back(&each);
        }
        // manifests_ is in order of preparation, which can differ from commit order. Without
        // sorting, a client that continues from the last cursor of a page could miss entries. The
        // pointers stay valid, as building the page adds no manifests.
        std::ranges::sort(listed, {}, &Manifest::cursor);
        Json page = Json::array();
        for (const auto* each : listed) {
            // Checked before manifest_json(), so URLs are created only for entries on the page.
            if (static_cast<std::int64_t>(page.size()) == limit) break;
            page.push_back(manifest_json(*each));
        }
        return {200, {{"manifests", page}}};
    }
    if (method == "GET" && path == "sync/checkpoint-status") {
        std::int64_t latest_snapshot = 0;
        std::string snapshot_at;
        // Finds the newest committed snapshot in a pass of its own, since a delta may stand before
        // it in the vector.
        for (const auto& each : manifests_) {
            if (each.user_email == email && each.kind == "snapshot" && each.cursor > latest_snapshot) {
                latest_snapshot = each.cursor;
                snapshot_at = each.committed_at;
            }
        }
        std::int64_t deltas = 0;
        std::int64_t delta_bytes = 0;
        // With a snapshot at 3 and deltas at 2, 4 and 5, two deltas count. Without a snapshot the
        // bound is 0, so all committed deltas count and uncommitted ones still do not.
        for (const auto& each : manifests_) {
            if (each.user_email == email && each.cursor > latest_snapshot && each.kind == "delta") {
                ++deltas;
                delta_bytes += each.size_bytes;
            }
        }
        const auto latest = cursors_.contains(email) ? cursors_.at(email) : 0;
        return {200,
                {{"latestCursor", latest},
                 {"latestSnapshot", latest_snapshot == 0
                                        ? Json(nullptr)
                                        : Json{{"cursor", latest_snapshot},
                                               {"createdAt", snapshot_at}}},
                 {"deltaManifestCountSinceLatestSnapshot", deltas},
                 {"deltaBytesSinceLatestSnapshot", delta_bytes}}};
    }
    return {404, error("Not found")};
}

void FakeCloudAccount::object_route(const HttpRequestSeen& request, HttpReply& reply) {
    // A unique_lock, so that each path can release the mutex before it sends its reply.
    std::unique_lock lock(mutex_);
    const auto token = request.target.substr(std::string_view("/objects/").size());
    const auto presigned = presigned_.find(token.substr(0, token.find('?')));
    // A URL is tied to its method: an upload URL cannot be used for a download. An unknown token
    // gets the same answer.
    if (presigned == presigned_.end() || presigned->second.method != request.method) {
        lock.unlock();
        reply.send(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>");
        return;
    }
    if (std::chrono::steady_clock::now() > presigned->second.expires) {
        lock.unlock();
        reply.send(403, "<Error><Code>AccessDenied</Code><Message>Request has expired</Message></Error>");
        return;
    }
    // A URL can outlive its manifest, because resetting the account erases manifests but leaves
    // presigned_ as it is.
    const auto manifest = std::ranges::find(manifests_, presigned->second.manifest_id, &Manifest::id);
    if (manifest == manifests_.end()) {
        lock.unlock();
        reply.send(404, "<Error><Code>NoSuchKey</Code></Error>");
        return;
    }
    if (request.method == "PUT") {
        manifest->object = request.body;
        manifest->uploaded = true;
        lock.unlock();
        reply.send(200, "");
        return;
    }
    // Copied while locked, since after the unlock another request could replace or erase the
    // manifest's bytes.
    const auto object = manifest->object;
    lock.unlock();
    reply.send(200, object, {{"Content-Type", "application/octet-stream"}});
}

} // namespace tarn::testing
