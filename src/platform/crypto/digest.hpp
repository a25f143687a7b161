#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarn::platform::crypto {

enum class DigestAlgorithm { Sha1, Sha256 };

// A message digest over bytes fed piece by piece.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed, as lower-case hexadecimal digits; feed nothing after it.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether `text` is exactly `digits` lower-case hexadecimal digits.
bool is_lower_hex(std::string_view text, std::size_t digits);

} // namespace tarn::platform::crypto
