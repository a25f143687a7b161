/*
 * Decodes a package's files and runs a chain of checks, each of which can end in the unsigned
 * verdict: base64, the form of the signature file, the certificate's form together with the
 * manifest identity and file digests, the certificate itself, the key, and last the Ed25519
 * signature. That signature covers the digest list and the digests cover the file bytes, so both
 * must hold before a package counts as signed. verdict_for then picks the level, using the
 * verified certificate if there is one.
 */
#include "skills/extension_trust/package_trust.hpp"

#include <chrono>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/json/strict_parse.hpp"
#include "skills/extension_trust/author_certificate.hpp"
#include "skills/extension_trust/canonical_json.hpp"
#include "skills/extension_trust/ed25519.hpp"
#include "skills/extension_trust/trust_policy.hpp"

namespace tarn::skills::extension_trust {

namespace {

namespace chrono = std::chrono;
using platform::encoding::decode_base64_strict;

constexpr std::string_view kSignatureInvalid = "package_signature_invalid";

// Refusals and plainly unsigned packages share this level and reason. Only the issue list tells
// them apart, and it may be empty.
ExtensionPackageTrustVerifyResponse unsigned_verdict(std::vector<TrustIssue> issues) {
    return response("local-unsigned", "unsigned", std::move(issues));
}

ExtensionPackageTrustVerifyResponse unsigned_verdict(TrustIssue found) {
    return unsigned_verdict(std::vector<TrustIssue>{std::move(found)});
}

TrustIssue signature_issue(std::string_view code, std::string_view message) {
    return issue(code, kSignatureFilePath, message);
}

// The match is exact and case-sensitive. A signature file can't list its own digest, since writing
// the digest in would change the file.
bool is_trust_file(std::string_view path) {
    return path == kSignatureFilePath || path == kCertificateFilePath;
}

// A trust file's parsed value and its record; the record only when the value is an object that
// reads as one. No file at all when the bytes are no JSON.
template <class Record> struct TrustFile {
    // Kept beside the record because signatures are checked over this value. JSON rebuilt from the
    // record would lose any member that has no field.
    Json value;
    std::optional<Record> record;
};

template <class Record> std::optional<TrustFile<Record>> read_trust_file(std::string_view bytes) {
    auto value = json::parse_bounded(bytes);
    if (!value) {
        return std::nullopt;
    }
    TrustFile<Record> file{std::move(*value), std::nullopt};
    if (file.value.is_object()) {
        if (auto record = json::read<Record>(file.value)) {
            file.record = std::move(*record);
        }
    }
    return file;
}

// A default record fails here, with schema version 0 and empty strings, so unset fields can't pass
// for supported ones.
bool acceptable(const PackageSignatureFile& file) {
    return file.schema_version == 1 && file.signature_type == "vesk-extension-package" &&
           file.algorithm == "Ed25519" && file.hash_algorithm == "SHA-256";
}

bool acceptable(const AuthorCertificateFile& file) {
    const auto& type = file.subject_type;
    return file.schema_version == 1 && (type == "org" || type == "official" || type == "user") &&
           file.public_key_algorithm == "Ed25519";
}

// Joining the two lets one set lookup check both, so the right digest under another path doesn't
// match.
std::string digest_key(std::string_view path, std::string_view digest) {
    return fmt::format("{}:{}", path, digest);
}

// Compares the lists without regard to order. Installable paths are distinct map keys, so equal
// counts plus a match for each installable file leave no room for an extra signed entry. With a
// and a signed but a and b present, the counts agree, yet b isn't found and the result is false.
bool files_match(const PackageSignatureFile& signature, const PackageFileMap& files) {
    const auto installable = digest_installable_package_files(files);
    if (signature.files.size() != installable.size()) {
        return false;
    }
    std::unordered_set<std::string> signed_keys;
    for (const auto& entry : signature.files) {
        signed_keys.insert(digest_key(entry.path, entry.sha256));
    }
    for (const auto& file : installable) {
        if (!signed_keys.contains(digest_key(file.path, file.sha256))) {
            return false;
        }
    }
    return true;
}

// Everything wrong with the certificate file, the manifest identity and the signed digests.
std::vector<TrustIssue>
package_issues(const ExtensionPackageTrustVerifyRequest& request, const PackageFileMap& files,
               const PackageSignatureFile& signature, bool has_certificate,
               const std::optional<TrustFile<AuthorCertificateFile>>& certificate_file) {
    std::vector<TrustIssue> issues;
    // certificate_file is empty both when the package has no certificate and when its bytes aren't
    // JSON. has_certificate tells these apart, as only the second is an issue.
    if (has_certificate && !certificate_file) {
        issues.push_back(issue("author_certificate_invalid", kCertificateFilePath,
                               "Author certificate must be readable JSON."));
    } else if (certificate_file &&
               (!certificate_file->record || !acceptable(*certificate_file->record))) {
        issues.push_back(issue("author_certificate_invalid", kCertificateFilePath,
                               "Author certificate is not valid."));
    }
    // The checks from here on don't stop at the first failure: a package with the wrong ID and a
    // changed file reports both.
    if (signature.extension_id != request.manifest.id) {
        issues.push_back(signature_issue("package_signature_manifest_mismatch",
                                         "Package signature is for a different extension ID."));
    }
    if (signature.extension_version != request.manifest.version) {
        issues.push_back(
            signature_issue("package_signature_manifest_mismatch",
                            "Package signature is for a different extension version."));
    }
    if (!files_match(signature, files)) {
        issues.push_back(signature_issue("package_signature_files_changed",
                                         "Package files changed after signing."));
    }
    return issues;
}

TrustInstant system_now() {
    // Splits the clock into whole seconds and the nanoseconds left over: 12.345 s becomes 12 and
    // 345,000,000. Rounding down keeps the remainder from going negative, even before the epoch.
    const auto now = chrono::time_point_cast<chrono::nanoseconds>(chrono::system_clock::now());
    const auto seconds = chrono::floor<chrono::seconds>(now);
    return {seconds, now - seconds};
}

// A time that can't be read is treated like an absent one and falls back to the system clock,
// without an issue.
TrustInstant judging_instant(const std::optional<std::string>& now) {
    if (now) {
        if (auto instant = jobs::scheduler::read_rfc3339(*now)) {
            return *instant;
        }
    }
    return system_now();
}

// Call this only after the package signature has been verified, because it looks at names and
// authorities and not at any signature.
ExtensionPackageTrustVerifyResponse
verdict_for(const ExtensionPackageTrustVerifyRequest& request,
            const std::optional<VerifiedCertificate>& verified) {
    if (!verified) {
        // Without a certificate the key came from the package's own signature file, which ties it
        // to no authority. The best such a package can reach is local-signed, and the namespace
        // check can still refuse it.
        auto issues = unsigned_official_namespace_errors(request.manifest.id);
        if (!issues.empty()) {
            return unsigned_verdict(std::move(issues));
        }
        return response("local-signed", "signed", {});
    }
    auto issues = validate_verified_namespace_policy(request, *verified);
    if (!issues.empty()) {
        return unsigned_verdict(std::move(issues));
    }
    const auto& kind = verified->authority.kind;
    // An official authority alone isn't enough for the official level: the extension ID must also
    // lie in the official namespace. Otherwise the package falls through to local-signed.
    if (kind == kOfficialKind && uses_official_namespace(request.manifest.id)) {
        return response("official", "official", {});
    }
    if (kind == kVerifiedPublisherKind) {
        return response("verified-publisher", "verified-author", {});
    }
    return response("local-signed", "signed", {});
}

} // namespace

ExtensionPackageTrustVerifyResponse
verify_package_trust(const ExtensionPackageTrustVerifyRequest& request) {
    return verify_package_trust_with_policy(request, built_in_trusted_authorities(),
                                            built_in_trust_revocations());
}

ExtensionPackageTrustVerifyResponse
verify_package_trust_with_policy(const ExtensionPackageTrustVerifyRequest& request,
                                 const std::vector<TrustedAuthorityInput>& authorities,
                                 const TrustRevocationsInput& revocations) {
    PackageFileMap files;
    for (const auto& file : request.files) {
        // One undecodable file ends the whole check, as its digest couldn't be computed. The issue
        // names the file in its message, such as "Extension package could not be checked: a.js is
        // not valid base64."
        auto bytes = decode_base64_strict(file.data_base64);
        if (!bytes) {
            return unsigned_verdict(
                issue(kSignatureInvalid, kPackagePath,
                      fmt::format("Extension package could not be checked: {}.",
                                  fmt::format("{} is not valid base64", file.path))));
        }
        // If a path is repeated, the later bytes replace the earlier ones.
        files.insert_or_assign(file.path, std::move(*bytes));
    }

    const auto signature_entry = files.find(std::string(kSignatureFilePath));
    if (signature_entry == files.end()) {
        // A missing signature is no issue in itself. The list holds only what the official
        // namespace check finds for this ID.
        return unsigned_verdict(unsigned_official_namespace_errors(request.manifest.id));
    }
    const auto signature_file = read_trust_file<PackageSignatureFile>(signature_entry->second);
    if (!signature_file) {
        return unsigned_verdict(
            signature_issue(kSignatureInvalid, "Package signature must be readable JSON."));
    }
    if (!signature_file->record || !acceptable(*signature_file->record)) {
        return unsigned_verdict(
            signature_issue(kSignatureInvalid, "Package signature is not valid."));
    }
    const auto& signature = *signature_file->record;

    const auto certificate_entry = files.find(std::string(kCertificateFilePath));
    const bool has_certificate = certificate_entry != files.end();
    std::optional<TrustFile<AuthorCertificateFile>> certificate_file;
    if (has_certificate) {
        certificate_file = read_trust_file<AuthorCertificateFile>(certificate_entry->second);
    }
    // Must come before the certificate is used: it reports a certificate without an acceptable
    // record, and the return below is what makes dereferencing certificate_file->record valid
    // later.
    auto issues = package_issues(request, files, signature, has_certificate, certificate_file);
    if (!issues.empty()) {
        return unsigned_verdict(std::move(issues));
    }

    const auto package_signature = decode_ed25519_signature_with_message(
        signature.signature, kSignatureInvalid, kSignatureFilePath,
        "Package signature is not valid base64.");
    if (!package_signature) {
        return unsigned_verdict(package_signature.error());
    }

    std::optional<VerifiedCertificate> verified;
    // The parsed value goes along with the record. A certificate that fails ends the check here,
    // with no fallback to the key in the signature file.
    if (certificate_file) {
        auto checked =
            verify_author_certificate(*certificate_file->record, certificate_file->value,
                                      authorities, revocations, judging_instant(request.now));
        if (!checked) {
            return unsigned_verdict(std::move(checked.error()));
        }
        verified = std::move(*checked);
    }

    std::optional<std::string> own_key;
    // Decoded even when a certificate supplies the key, so a malformed publicKey refuses the
    // package either way.
    if (signature.public_key) {
        auto decoded = decode_ed25519_public_key(
            *signature.public_key, "package_signature_key_invalid", kSignatureFilePath,
            "Package signature public key is not a valid Ed25519 key.");
        if (!decoded) {
            return unsigned_verdict(std::move(decoded.error()));
        }
        own_key = std::move(*decoded);
    }
    // The certificate's key takes precedence. The pointer refers into verified or own_key, so both
    // must stay alive and unchanged until the signature has been checked.
    const std::string* key = verified ? &verified->public_key : own_key ? &*own_key : nullptr;
    if (key == nullptr) {
        return unsigned_verdict(signature_issue(
            "package_signature_key_missing",
            "Signed packages need a public key or Vesk author certificate before the signature "
            "can be checked."));
    }
    // The signed message is the signature file without its signature member, not the package
    // bytes. Those are covered through the digests compared in package_issues.
    if (!verify_ed25519_signature(*package_signature,
                                  canonical_json_bytes_without_signature(signature_file->value),
                                  *key)) {
        return unsigned_verdict(signature_issue(
            kSignatureInvalid, "Package signature does not match the packaged files."));
    }
    return verdict_for(request, verified);
}

// Results follow the map's order, by path bytes. A 32-byte digest becomes 44 base64 characters,
// and signed digests are compared as text, so they need this same padded form.
std::vector<SignedFileDigest> digest_installable_package_files(const PackageFileMap& files) {
    std::vector<SignedFileDigest> digests;
    for (const auto& [path, bytes] : files) {
        if (!is_trust_file(path)) {
            digests.push_back(
                {path, platform::encoding::encode_base64(platform::crypto::sha256_digest(bytes))});
        }
    }
    return digests;
}

} // namespace tarn::skills::extension_trust
