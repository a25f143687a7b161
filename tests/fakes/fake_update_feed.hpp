#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "fakes/http_server.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// A minisign key pair made by the `minisign` program, without a password.
class MinisignKey {
public:
    MinisignKey();

    // Base64 of the public key file: the form of the updater's key setting.
    std::string public_key_setting() const;
    // The signature file `minisign` writes for `file` (prehashed), with that trusted comment.
    std::string sign(const std::string& file, const std::string& trusted_comment) const;

private:
    TempDir folder_{"tarn-minisign"};
};

// The update feed on loopback: "/app/latest/update.json" names a release at "/release", whose
// signature was made over `signed_file`; the server sends `served_file`, which may differ.
class FakeUpdateFeed {
public:
    FakeUpdateFeed();

    std::string feed_url() const;
    void publish(const std::string& version, const std::string& signed_file,
                 const std::string& served_file, const MinisignKey& key);
    // The feed answers this body instead of a release document.
    void answer_raw(std::string body);

private:
    LoopbackHttpServer server_;
    mutable std::mutex mutex_;
    std::string manifest_;
    std::string release_;
};

} // namespace tarn::testing
