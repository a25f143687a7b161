/*
 * Holds the plain data passed through the trust check and the tables that map it to JSON. A
 * request carries the manifest and the base64 files; the signature and certificate records are
 * read from two of those files, and the response carries the verdict back. The structs enforce
 * nothing themselves, so the values they accept are decided by the code that checks them. The
 * RecordFields specialisations at the end tie JSON keys to members and must be kept in step with
 * the structs.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

// The records of an extension package's trust check: the trust files inside the package, the
// request the interface sends, the verdict it gets back and the policy the check runs under.
namespace tarn::skills::extension_trust {

// Both paths are compared byte for byte with the package's file paths, so a different case or a
// leading "./" makes a file an ordinary package file.
inline constexpr std::string_view kSignatureFilePath = "META-INF/vesk-signature.json";
inline constexpr std::string_view kCertificateFilePath = "META-INF/vesk-author-certificate.json";
// The `path` of an issue about the package as a whole.
inline constexpr std::string_view kPackagePath = "package";

// One reason found by the check: code is a fixed identifier such as "package_signature_invalid",
// path names the trust file or package concerned, and message is the sentence for people.
struct TrustIssue {
    std::string code;
    std::string path;
    std::string message;

    bool operator==(const TrustIssue&) const = default;
};

// The verdict. The pairs in use are local-unsigned with unsigned, local-signed with signed,
// verified-publisher with verified-author, and official with official.
struct PackageTrust {
    std::string level;
    std::string reason;

    bool operator==(const PackageTrust&) const = default;
};

struct ExtensionPackageTrustVerifyResponse {
    PackageTrust trust;
    // Empty for the signed levels, but an unsigned package can have an empty list too, so read
    // trust.level to learn whether a package is signed.
    std::vector<TrustIssue> errors;
};

struct TrustManifestInput {
    std::string id;
    std::string version;
    std::optional<std::string> author_name;
};

struct TrustPackageFileInput {
    std::string path;
    // Must be strict base64; one file that fails to decode makes the whole package unsigned.
    std::string data_base64;
};

struct ExtensionPackageTrustVerifyRequest {
    TrustManifestInput manifest;
    std::vector<TrustPackageFileInput> files;
    // The RFC 3339 time at which certificates are judged. The system clock is used when it is
    // absent or can't be read.
    std::optional<std::string> now;
};

struct SignedFileDigest {
    std::string path;
    // Base64 of the SHA-256 digest, not hexadecimal.
    std::string sha256;
};

// The content of the signature file. Its signature covers the other members as they stand in the
// JSON, so changing one of them after signing breaks the check.
struct PackageSignatureFile {
    // Starts at 0, which isn't an accepted version; only 1 is.
    std::uint8_t schema_version = 0;
    std::string signature_type;
    std::string algorithm;
    std::string hash_algorithm;
    std::string signed_at;
    // Must equal the manifest's id exactly, as extension_version must equal its version. This
    // keeps a signature from being reused for another extension or release.
    std::string extension_id;
    std::string extension_version;
    std::optional<std::string> author_name;
    std::optional<std::string> certificate_id;
    // Base64 of the 32-byte signing key. Needed when the package has no certificate, and
    // superseded by the certificate's key when it has one.
    std::optional<std::string> public_key;
    // Has to list each package file except the two trust files, with nothing extra; order doesn't
    // matter.
    std::vector<SignedFileDigest> files;
    // Base64 of 64 bytes. It is left out of the bytes it signs, since it can't cover itself.
    std::string signature;
};

// The content of the author certificate file, which is optional in a package. Once present it has
// to be valid, or the package is unsigned even if its own signature would match.
struct AuthorCertificateFile {
    std::uint8_t schema_version = 0;
    std::string certificate_id;
    // Accepted values are "org", "official" and "user".
    std::string subject_type;
    std::string subject_id;
    std::string subject_namespace;
    std::string display_name;
    // Only "Ed25519" is accepted.
    std::string public_key_algorithm;
    std::string public_key;
    std::string issued_at;
    std::string expires_at;
    std::string issuer;
    std::string signature;
};

struct TrustedAuthorityInput {
    std::string authority_id;
    std::string public_key; // base64 of 32 bytes
    std::string kind;       // "official", "verified-publisher" or another class
    // The trailing underscore is there because namespace is a C++ keyword.
    std::string namespace_; // empty: any non-blank namespace
};

// An absent list revokes nothing, as an empty one does.
struct TrustRevocationsInput {
    // Each list is optional on its own, so a policy can revoke by certificate, by key or by
    // authority without filling in the others.
    std::optional<std::vector<std::string>> certificate_ids;
    std::optional<std::vector<std::string>> signing_keys;
    std::optional<std::vector<std::string>> authority_ids;
};

TrustIssue issue(std::string_view code, std::string_view path, std::string_view message);
ExtensionPackageTrustVerifyResponse response(std::string_view level, std::string_view reason,
                                             std::vector<TrustIssue> errors);

} // namespace tarn::skills::extension_trust

namespace tarn::json {

// Saves repeating the namespace: TARN_TRUST_FIELD_(TrustIssue, "code", code) becomes field("code",
// &skills::extension_trust::TrustIssue::code). The name is undefined again below so that it
// doesn't leak into files that include this header.
#define TARN_TRUST_FIELD_(Type, key, member) field(key, &skills::extension_trust::Type::member)

// The specialisations stand in tarn::json, the namespace of the primary template, as C++ requires.
// They must be visible before a record is first read or written.
template <> struct RecordFields<skills::extension_trust::TrustIssue> {
    static constexpr auto list = std::make_tuple(TARN_TRUST_FIELD_(TrustIssue, "code", code),
                                                 TARN_TRUST_FIELD_(TrustIssue, "path", path),
                                                 TARN_TRUST_FIELD_(TrustIssue, "message", message));
};
template <> struct RecordFields<skills::extension_trust::PackageTrust> {
    static constexpr auto list = std::make_tuple(TARN_TRUST_FIELD_(PackageTrust, "level", level),
                                                 TARN_TRUST_FIELD_(PackageTrust, "reason", reason));
};
template <> struct RecordFields<skills::extension_trust::ExtensionPackageTrustVerifyResponse> {
    static constexpr auto list =
        std::make_tuple(TARN_TRUST_FIELD_(ExtensionPackageTrustVerifyResponse, "trust", trust),
                        TARN_TRUST_FIELD_(ExtensionPackageTrustVerifyResponse, "errors", errors));
};
// JSON keys are camelCase while members are snake_case, so author_name is paired with "authorName"
// by hand. Renaming a key changes the format the interface must send.
template <> struct RecordFields<skills::extension_trust::TrustManifestInput> {
    static constexpr auto list =
        std::make_tuple(TARN_TRUST_FIELD_(TrustManifestInput, "id", id),
                        TARN_TRUST_FIELD_(TrustManifestInput, "version", version),
                        TARN_TRUST_FIELD_(TrustManifestInput, "authorName", author_name));
};
template <> struct RecordFields<skills::extension_trust::TrustPackageFileInput> {
    static constexpr auto list =
        std::make_tuple(TARN_TRUST_FIELD_(TrustPackageFileInput, "path", path),
                        TARN_TRUST_FIELD_(TrustPackageFileInput, "dataBase64", data_base64));
};
template <> struct RecordFields<skills::extension_trust::ExtensionPackageTrustVerifyRequest> {
    static constexpr auto list =
        std::make_tuple(TARN_TRUST_FIELD_(ExtensionPackageTrustVerifyRequest, "manifest", manifest),
                        TARN_TRUST_FIELD_(ExtensionPackageTrustVerifyRequest, "files", files),
                        TARN_TRUST_FIELD_(ExtensionPackageTrustVerifyRequest, "now", now));
};
template <> struct RecordFields<skills::extension_trust::SignedFileDigest> {
    static constexpr auto list =
        std::make_tuple(TARN_TRUST_FIELD_(SignedFileDigest, "path", path),
                        TARN_TRUST_FIELD_(SignedFileDigest, "sha256", sha256));
};
// A key here is also part of the signed file format, so renaming one stops existing signature
// files from being read as before.
template <> struct RecordFields<skills::extension_trust::PackageSignatureFile> {
    static constexpr auto list = std::make_tuple(
        TARN_TRUST_FIELD_(PackageSignatureFile, "schemaVersion", schema_version),
        TARN_TRUST_FIELD_(PackageSignatureFile, "signatureType", signature_type),
        TARN_TRUST_FIELD_(PackageSignatureFile, "algorithm", algorithm),
        TARN_TRUST_FIELD_(PackageSignatureFile, "hashAlgorithm", hash_algorithm),
        TARN_TRUST_FIELD_(PackageSignatureFile, "signedAt", signed_at),
        TARN_TRUST_FIELD_(PackageSignatureFile, "extensionId", extension_id),
        TARN_TRUST_FIELD_(PackageSignatureFile, "extensionVersion", extension_version),
        TARN_TRUST_FIELD_(PackageSignatureFile, "authorName", author_name),
        TARN_TRUST_FIELD_(PackageSignatureFile, "certificateId", certificate_id),
        TARN_TRUST_FIELD_(PackageSignatureFile, "publicKey", public_key),
        TARN_TRUST_FIELD_(PackageSignatureFile, "files", files),
        TARN_TRUST_FIELD_(PackageSignatureFile, "signature", signature));
};
// Also a signed format: the keys must match those in certificates already issued.
template <> struct RecordFields<skills::extension_trust::AuthorCertificateFile> {
    static constexpr auto list = std::make_tuple(
        TARN_TRUST_FIELD_(AuthorCertificateFile, "schemaVersion", schema_version),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "certificateId", certificate_id),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "subjectType", subject_type),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "subjectId", subject_id),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "subjectNamespace", subject_namespace),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "displayName", display_name),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "publicKeyAlgorithm", public_key_algorithm),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "publicKey", public_key),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "issuedAt", issued_at),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "expiresAt", expires_at),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "issuer", issuer),
        TARN_TRUST_FIELD_(AuthorCertificateFile, "signature", signature));
};

#undef TARN_TRUST_FIELD_

} // namespace tarn::json
