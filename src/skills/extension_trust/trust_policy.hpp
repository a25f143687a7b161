#pragma once

#include <string_view>
#include <vector>

#include "skills/extension_trust/records.hpp"

// The authorities the application trusts and the namespace reserved for the maker's own
// extensions.
namespace tarn::skills::extension_trust {

inline constexpr std::string_view kOfficialNamespace = "com.vesk.official";
// The author name certificates for the official namespace must carry.
inline constexpr std::string_view kOfficialAuthorName = "Vesk Team";

inline constexpr std::string_view kOfficialAuthorityId = "vesk-official-v1";
inline constexpr std::string_view kVerifiedAuthorAuthorityId = "vesk-verified-author-v1";

inline constexpr std::string_view kOfficialKind = "official";
inline constexpr std::string_view kVerifiedPublisherKind = "verified-publisher";

// The official authority, then the verified-author authority.
const std::vector<TrustedAuthorityInput>& built_in_trusted_authorities();
// Revokes nothing.
TrustRevocationsInput built_in_trust_revocations();

} // namespace tarn::skills::extension_trust
