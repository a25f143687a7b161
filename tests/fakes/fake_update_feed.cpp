/*
 * Publishes a signed release over loopback HTTP, with real signatures made by running the
 * `minisign` program in a temporary folder. publish() signs one file, puts the signature into the
 * manifest and stores the bytes to be served, so a test can make the two differ. The manifest
 * route and the release route read that state under a mutex. The release goes out slowly, in
 * pieces, from a copy.
 */
#include "fakes/fake_update_feed.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "platform/encoding/base64.hpp"
#include "platform/json/json.hpp"
#include "support/process.hpp"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// With the pause below, a release takes at most eight pieces, or about two seconds.
constexpr std::size_t kReleasePieces = 8;
constexpr auto kPieceDelay = 250ms;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program name goes in at the front, so argv[1] in the error text is the first flag, "-G" when
// making keys and "-S" when signing. A run that does not end with exit code 0 within the 60
// seconds throws, which stops the test at its setup.
void run_minisign(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "minisign");
    auto child = ChildProcess::spawn({.argv = argv, .environment = current_environment()});
    if (!child) {
        throw std::runtime_error("minisign cannot start: " + child.error());
    }
    if (child->wait_for_exit(60s) != 0) {
        throw std::runtime_error("minisign failed: " + argv[1]);
    }
}

} // namespace

// The -W flag makes a key without a password, so neither this run nor a later signing stops at a
// prompt.
MinisignKey::MinisignKey() {
    run_minisign(
        {"-G", "-W", "-p", (folder_ / "key.pub").string(), "-s", (folder_ / "key.sec").string()});
}

// The whole file is encoded, its comment line included, not just the key line.
std::string MinisignKey::public_key_setting() const {
    return platform::encoding::encode_base64(read_file(folder_ / "key.pub"));
}

// Each call overwrites the same two files in the key's folder, so calls on one key must follow one
// another.
std::string MinisignKey::sign(const std::string& file, const std::string& trusted_comment) const {
    const fs::path message = folder_ / "release";
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before minisign opens the file.
    std::ofstream(message, std::ios::binary | std::ios::trunc) << file;
    run_minisign({"-S", "-s", (folder_ / "key.sec").string(), "-m", message.string(), "-x",
                  (folder_ / "release.minisig").string(), "-t", trusted_comment});
    return read_file(folder_ / "release.minisig");
}

FakeUpdateFeed::FakeUpdateFeed() {
    server_.route("/app/latest/update.json", [this](const HttpRequestSeen&, HttpReply& reply) {
        std::lock_guard lock(mutex_);
        // An empty manifest is the state before the first publish(), and it is answered with 204
        // and no body.
        if (manifest_.empty()) {
            reply.send(204, "");
        } else {
            reply.send(200, manifest_, {{"Content-Type", "application/json"}});
        }
    });
    server_.route("/release", [this](const HttpRequestSeen&, HttpReply& reply) {
        // Copying under the lock lets the slow sending below run without it; a publish() during a
        // download neither waits for it nor changes its bytes.
        std::string release;
        {
            std::lock_guard lock(mutex_);
            release = release_;
        }
        // In pieces with pauses, as over a slow line, so the window can show the progress.
        if (!reply.send_raw(
                http_response_head(200, {{"Content-Type", "application/octet-stream"}},
                                   fmt::format("Content-Length: {}", release.size())))) {
            return;
        }
        // Adding one keeps the step above zero for releases under 8 bytes and the count within
        // eight. For 1000 bytes the step is 126: seven full pieces make 882 and the last one has
        // 118. An empty release skips the loop.
        const std::size_t piece = release.size() / kReleasePieces + 1;
        for (std::size_t at = 0; at < release.size(); at += piece) {
            if (!reply.send_raw(std::string_view(release).substr(at, piece))) {
                return;
            }
            std::this_thread::sleep_for(kPieceDelay);
        }
    });
}

std::string FakeUpdateFeed::feed_url() const {
    return server_.url("/app/latest/update.json");
}

void FakeUpdateFeed::publish(const std::string& version, const std::string& signed_file,
                             const std::string& served_file, const MinisignKey& key) {
    // Signing starts a process, so the manifest is built before the lock is taken. Manifest and
    // release are then replaced under one lock, and a request cannot find one new and the other
    // old.
    const Json manifest = {{"version", version},
                           {"notes", "Release notes"},
                           {"pub_date", "2025-03-01T10:00:00Z"},
                           {"url", server_.url("/release")},
                           {"signature", key.sign(signed_file, "file:release " + version)}};
    std::lock_guard lock(mutex_);
    manifest_ = manifest.dump();
    release_ = served_file;
}

// The stored release is left alone. An empty body brings back the 204 answer.
void FakeUpdateFeed::answer_raw(std::string body) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(body);
}

} // namespace tarn::testing
