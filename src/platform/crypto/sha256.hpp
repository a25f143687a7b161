#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarn::platform::crypto {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The 32 bytes of the SHA-256 digest of `bytes`.
std::string sha256_digest(std::string_view bytes);

// Whether `text` has the form sha256_hex gives: 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// SHA-256 over bytes fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed, as 64 lower-case hexadecimal digits; feed nothing after it.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarn::platform::crypto
