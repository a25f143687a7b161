/*
 * Holds the application's compiled-in trust data: a table of two authorities, pairing the keys
 * kept here with the ids and kinds from the header, and an empty revocation record.
 */
#include "skills/extension_trust/trust_policy.hpp"

#include <string>

namespace tarn::skills::extension_trust {

namespace {

// Ed25519 keys of the maker's two authorities; their private halves sign author certificates.
constexpr std::string_view kOfficialAuthorityKey = "UcsGSmJ1WgEk7LZAO66NZJajLJyjH6jMH4JUcbwqd24=";
constexpr std::string_view kVerifiedAuthorAuthorityKey =
    "3BdSEZQIbvGFuD7sKb7M78C5JCS1nIkH6vd9otl53Z0=";

} // namespace

const std::vector<TrustedAuthorityInput>& built_in_trusted_authorities() {
    // Built on the first call, which is thread-safe for a local static, so the returned reference
    // stays valid until the program ends.
    static const std::vector<TrustedAuthorityInput> authorities = {
        {std::string(kOfficialAuthorityId), std::string(kOfficialAuthorityKey),
         std::string(kOfficialKind), std::string(kOfficialNamespace)},
        {std::string(kVerifiedAuthorAuthorityId), std::string(kVerifiedAuthorAuthorityKey),
         std::string(kVerifiedPublisherKind), ""},
    };
    return authorities;
}

TrustRevocationsInput built_in_trust_revocations() {
    return {};
}

} // namespace tarn::skills::extension_trust
