#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace tarn::testing {

// An X25519 key pair as the relay's key texts (unpadded URL-safe base64).
struct PhoneKeys {
    std::array<unsigned char, 32> private_key{};
    std::array<unsigned char, 32> public_key{};

    static PhoneKeys generate();
    std::string public_text() const;
    std::string private_text() const;
};

std::string base64url(const unsigned char* bytes, std::size_t size);
std::optional<std::string> from_base64url(const std::string& text);

// A phone of the relay scheme written against libsodium alone: it says hello with its identity
// and an ephemeral key, derives the session key from the desktop's ready, seals its messages as
// boxes with its own sequence numbers and opens the desktop's.
class TestPhone {
public:
    explicit TestPhone(std::string device_id);

    const std::string& device_id() const { return device_id_; }
    const PhoneKeys& identity() const { return identity_; }
    // Its record in the desktop's phone list.
    Json record(const std::string& status = "active") const;

    // A "secure.hello" from this phone with a new session and ephemeral key; `announced` replaces
    // the identity key text it announces.
    Json hello(const std::string& session_id, std::optional<std::string> announced = std::nullopt);
    // Takes the desktop's "secure.ready" and derives the session key; false when the ready does
    // not answer the hello or names another desktop key than `desktop_public_key`.
    bool accept_ready(const Json& ready, const std::string& desktop_public_key);

    // A "secure.box" sealing `inner` with the next sequence number (or `seq`).
    Json box(const Json& inner, std::optional<std::uint64_t> seq = std::nullopt);
    // The same, sealed under another key.
    Json box_with_wrong_key(const Json& inner);
    // The inner envelope of a desktop's "secure.box" to this phone; none when it does not open.
    std::optional<Json> open(const Json& box) const;

    const std::string& session_id() const { return session_id_; }
    // The session key as base64url, to look for it where it must not be.
    std::string session_key_text() const;

private:
    Json seal(const Json& inner, std::uint64_t seq, const std::array<unsigned char, 32>& key);

    std::string device_id_;
    PhoneKeys identity_;
    PhoneKeys ephemeral_;
    std::string session_id_;
    std::array<unsigned char, 32> session_key_{};
    std::uint64_t send_seq_ = 0;
};

// One relay frame holding these envelopes.
std::string relay_frame(const std::vector<Json>& envelopes);
// A plain envelope from a phone.
Json phone_envelope(const std::string& device_id, const std::string& type, Json payload,
                    std::optional<std::string> request_id = std::nullopt);

} // namespace tarn::testing
