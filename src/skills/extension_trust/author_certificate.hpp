#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jobs/scheduler/rfc3339.hpp"
#include "platform/json/json.hpp"
#include "skills/extension_trust/ed25519.hpp"
#include "skills/extension_trust/records.hpp"

// Author certificates checked against a trust policy, and the namespace rules of the packages
// they vouch for.
namespace tarn::skills::extension_trust {

using TrustInstant = jobs::scheduler::Rfc3339Instant;

struct VerifiedCertificate {
    AuthorCertificateFile certificate;
    std::string public_key;          // the 32 bytes of the certificate's key
    TrustedAuthorityInput authority; // the policy entry that signed it
};

// The certificate valid at `now` (from `issuedAt` inclusive to `expiresAt` exclusive), signed by
// the first authority of `authorities` that matches it and not revoked; or the one issue why not.
// `value` is the certificate file's parsed JSON, whose canonical bytes the signature covers.
TrustResult<VerifiedCertificate>
verify_author_certificate(const AuthorCertificateFile& certificate, const Json& value,
                          const std::vector<TrustedAuthorityInput>& authorities,
                          const TrustRevocationsInput& revocations, const TrustInstant& now);

// At most one issue: the first of authority, certificate id and signing key that is revoked.
std::vector<TrustIssue> validate_certificate_revocation(const AuthorCertificateFile& certificate,
                                                        std::string_view authority_id,
                                                        const TrustRevocationsInput& revocations);

// Every rule a package verified through `verified` breaks: its id outside the certified
// namespace, an author name other than the verified one, the official namespace signed by anyone
// but the maker's team.
std::vector<TrustIssue>
validate_verified_namespace_policy(const ExtensionPackageTrustVerifyRequest& request,
                                   const VerifiedCertificate& verified);

bool uses_official_namespace(std::string_view extension_id);

// The issue of an official id without a verified certificate; none for other ids.
std::vector<TrustIssue> unsigned_official_namespace_errors(std::string_view extension_id);

} // namespace tarn::skills::extension_trust
