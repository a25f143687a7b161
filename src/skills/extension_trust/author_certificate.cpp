#include "skills/extension_trust/author_certificate.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "platform/encoding/base64.hpp"
#include "platform/text/utf8.hpp"
#include "skills/extension_trust/canonical_json.hpp"
#include "skills/extension_trust/trust_policy.hpp"

namespace tarn::skills::extension_trust {

namespace {

using platform::text::trim_unicode_whitespace;

TrustIssue certificate_issue(std::string_view code, std::string_view message) {
    return issue(code, kCertificateFilePath, message);
}

bool earlier(const TrustInstant& a, const TrustInstant& b) {
    return std::tie(a.seconds, a.fraction) < std::tie(b.seconds, b.fraction);
}

// `name` equals `prefix` or lies below it: `prefix` followed by "." and more.
bool in_namespace(std::string_view name, std::string_view prefix) {
    return name == prefix ||
           (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
}

bool admits(const TrustedAuthorityInput& authority, std::string_view subject_namespace) {
    if (authority.namespace_.empty()) {
        return !trim_unicode_whitespace(subject_namespace).empty();
    }
    if (authority.namespace_.ends_with('.')) {
        return subject_namespace.starts_with(authority.namespace_);
    }
    return in_namespace(subject_namespace, authority.namespace_);
}

const TrustedAuthorityInput*
signing_authority(const AuthorCertificateFile& certificate, std::string_view signature,
                  std::string_view signed_bytes,
                  const std::vector<TrustedAuthorityInput>& authorities) {
    for (const auto& authority : authorities) {
        if (authority.authority_id != certificate.issuer ||
            !admits(authority, certificate.subject_namespace)) {
            continue;
        }
        const auto key = platform::encoding::decode_base64_strict(authority.public_key);
        if (key && verify_ed25519_signature(signature, signed_bytes, *key)) {
            return &authority;
        }
    }
    return nullptr;
}

bool listed(const std::optional<std::vector<std::string>>& list, std::string_view text) {
    return list && std::ranges::find(*list, text) != list->end();
}

} // namespace

TrustResult<VerifiedCertificate>
verify_author_certificate(const AuthorCertificateFile& certificate, const Json& value,
                          const std::vector<TrustedAuthorityInput>& authorities,
                          const TrustRevocationsInput& revocations, const TrustInstant& now) {
    static constexpr std::string_view kInvalid = "author_certificate_invalid";
    static constexpr std::string_view kNotBase64 =
        "Author certificate key or signature is not valid base64.";
    auto key = decode_ed25519_public_key(certificate.public_key, kInvalid, kCertificateFilePath,
                                         kNotBase64);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    auto signature = decode_ed25519_signature_with_message(certificate.signature, kInvalid,
                                                           kCertificateFilePath, kNotBase64);
    if (!signature) {
        return std::unexpected(std::move(signature.error()));
    }
    const auto issued_at = jobs::scheduler::read_rfc3339(certificate.issued_at);
    const auto expires_at = jobs::scheduler::read_rfc3339(certificate.expires_at);
    if (!issued_at || !expires_at) {
        return std::unexpected(
            certificate_issue(kInvalid, "Author certificate dates are not valid."));
    }
    if (earlier(now, *issued_at)) {
        return std::unexpected(certificate_issue("author_certificate_not_yet_valid",
                                                 "Author verification is not valid yet."));
    }
    if (!earlier(now, *expires_at)) {
        return std::unexpected(
            certificate_issue("author_certificate_expired", "Author verification has expired."));
    }
    const auto signed_bytes = canonical_json_bytes_without_signature(value);
    const auto* authority = signing_authority(certificate, *signature, signed_bytes, authorities);
    if (authority == nullptr) {
        return std::unexpected(
            certificate_issue("author_certificate_untrusted",
                              "Author certificate was not issued by a trusted Vesk authority."));
    }
    auto revoked =
        validate_certificate_revocation(certificate, authority->authority_id, revocations);
    if (!revoked.empty()) {
        return std::unexpected(std::move(revoked.front()));
    }
    return VerifiedCertificate{certificate, std::move(*key), *authority};
}

std::vector<TrustIssue> validate_certificate_revocation(const AuthorCertificateFile& certificate,
                                                        std::string_view authority_id,
                                                        const TrustRevocationsInput& revocations) {
    static constexpr std::string_view kRevoked = "author_certificate_revoked";
    if (listed(revocations.authority_ids, authority_id)) {
        return {certificate_issue(
            kRevoked, "The authority that issued this author certificate is no longer trusted.")};
    }
    if (listed(revocations.certificate_ids, certificate.certificate_id)) {
        return {
            certificate_issue(kRevoked, "This author verification is no longer trusted by Vesk.")};
    }
    if (listed(revocations.signing_keys, certificate.public_key)) {
        return {
            certificate_issue(kRevoked, "This author signing key is no longer trusted by Vesk.")};
    }
    return {};
}

std::vector<TrustIssue>
validate_verified_namespace_policy(const ExtensionPackageTrustVerifyRequest& request,
                                   const VerifiedCertificate& verified) {
    static constexpr std::string_view kNamespaceMismatch = "package_signature_namespace_mismatch";
    const auto& certificate = verified.certificate;
    const auto& id = request.manifest.id;
    std::vector<TrustIssue> issues;
    if (!in_namespace(id, certificate.subject_namespace)) {
        issues.push_back(certificate_issue(
            kNamespaceMismatch,
            "This package uses a namespace that does not belong to the verified author "
            "certificate."));
    }
    const auto& author = request.manifest.author_name;
    if (!author ||
        trim_unicode_whitespace(*author) != trim_unicode_whitespace(certificate.display_name)) {
        issues.push_back(certificate_issue(
            "package_signature_author_mismatch",
            "Verified author packages must show the same author name Vesk verified."));
    }
    if (uses_official_namespace(id) &&
        !(verified.authority.kind == kOfficialKind && certificate.subject_type == "official" &&
          certificate.subject_namespace == kOfficialNamespace &&
          certificate.display_name == kOfficialAuthorName)) {
        issues.push_back(certificate_issue(
            kNamespaceMismatch, "Only Vesk Team can sign official extension namespaces."));
    }
    return issues;
}

bool uses_official_namespace(std::string_view extension_id) {
    return in_namespace(extension_id, kOfficialNamespace);
}

std::vector<TrustIssue> unsigned_official_namespace_errors(std::string_view extension_id) {
    if (!uses_official_namespace(extension_id)) {
        return {};
    }
    return {issue("package_signature_namespace_mismatch", kSignatureFilePath,
                  "Official extension namespaces must be signed by Vesk Team.")};
}

} // namespace tarn::skills::extension_trust
