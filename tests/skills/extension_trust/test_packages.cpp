/*
 * Builds extension packages for tests and turns them into verification requests. The factories
 * fill a package with unsigned JSON, and signing waits until request(), so a test can alter
 * members in between. request() signs copies of that JSON, lets a hook edit them, then encodes
 * them beside the package's files. Digests are taken earlier, when a factory runs, so files
 * changed afterwards no longer match the listed digests unless the test renews them.
 */
#include "skills/extension_trust/test_packages.hpp"

#include <sodium.h>

#include <stdexcept>

#include "platform/crypto/sha256.hpp"
#include "platform/encoding/base64.hpp"
#include "skills/extension_trust/canonical_json.hpp"

namespace tarn::skills::extension_trust::testing {

namespace {

using platform::encoding::encode_base64;

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

Json unsigned_signature_file(const TrustManifestInput& manifest,
                             const std::vector<std::pair<std::string, std::string>>& files) {
    // A manifest without an author still yields an authorName key, holding null.
    return Json{{"schemaVersion", 1},
                {"signatureType", "vesk-extension-package"},
                {"algorithm", "Ed25519"},
                {"hashAlgorithm", "SHA-256"},
                {"signedAt", "2026-05-20T10:00:00Z"},
                {"extensionId", manifest.id},
                {"extensionVersion", manifest.version},
                {"authorName", manifest.author_name ? Json(*manifest.author_name) : Json()},
                {"files", digest_entries(files)}};
}

} // namespace

SigningKey SigningKey::generate() {
    // sodium_init returns 0 the first time and 1 when already done, so only a negative result is a
    // failure and calling it for each key is fine.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium did not start");
    }
    // crypto_sign_keypair gets bare pointers without lengths, so both strings need their full size
    // before the call.
    SigningKey key{std::string(crypto_sign_PUBLICKEYBYTES, '\0'),
                   std::string(crypto_sign_SECRETKEYBYTES, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.public_key.data()),
                        reinterpret_cast<unsigned char*>(key.secret_key.data()));
    return key;
}

std::string SigningKey::public_base64() const {
    return encode_base64(public_key);
}

std::string SigningKey::sign(std::string_view message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    // A detached Ed25519 signature always has 64 bytes, so the length output can be null.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         bytes_of(message), message.size(), bytes_of(secret_key));
    return encode_base64(signature);
}

void sign_trust_file(Json& file, const SigningKey& key) {
    file["signature"] = key.sign(canonical_json_bytes_without_signature(file));
}

Json digest_entries(const std::vector<std::pair<std::string, std::string>>& files) {
    // Starting from an array makes an empty file list give [] rather than null.
    Json entries = Json::array();
    for (const auto& [path, bytes] : files) {
        entries.push_back(
            {{"path", path}, {"sha256", encode_base64(platform::crypto::sha256_digest(bytes))}});
    }
    return entries;
}

TestPackage TestPackage::verified() {
    // Some values below must agree: certificateId is in both trust files, and the issuer repeats
    // the authority's first field. The default `now`, 2026-06-01, lies between issuedAt and
    // expiresAt.
    TestPackage package;
    package.signature = unsigned_signature_file(package.manifest, package.files);
    package.signature["certificateId"] = "cert-example-1";
    package.certificate = Json{{"schemaVersion", 1},
                               {"certificateId", "cert-example-1"},
                               {"subjectType", "org"},
                               {"subjectId", "org-example"},
                               {"subjectNamespace", "com.example"},
                               {"displayName", "Example Org"},
                               {"publicKeyAlgorithm", "Ed25519"},
                               {"publicKey", package.author.public_base64()},
                               {"issuedAt", "2026-01-01T00:00:00Z"},
                               {"expiresAt", "2027-01-01T00:00:00Z"},
                               {"issuer", "test-verified-author"}};
    package.authorities = {
        {"test-verified-author", package.authority.public_base64(), "verified-publisher", ""}};
    return package;
}

TestPackage TestPackage::self_signed() {
    TestPackage package;
    package.signature = unsigned_signature_file(package.manifest, package.files);
    package.signature["publicKey"] = package.author.public_base64();
    return package;
}

TestPackage TestPackage::unsigned_package() {
    return TestPackage{};
}

ExtensionPackageTrustVerifyRequest TestPackage::request() const {
    ExtensionPackageTrustVerifyRequest request{manifest, {}, now};
    for (const auto& [path, bytes] : files) {
        request.files.push_back({path, encode_base64(bytes)});
    }
    // Returns before the certificate, the replacement texts and the hook are looked at, so setting
    // them has no effect while the signature is null.
    if (signature.is_null()) {
        return request;
    }
    // Signing a copy leaves the stored JSON unsigned, so a test can change the package and call
    // request() again.
    Json signed_signature = signature;
    sign_trust_file(signed_signature, package_signer.value_or(author));
    std::optional<Json> signed_certificate = certificate;
    if (signed_certificate) {
        sign_trust_file(*signed_certificate, certificate_signer.value_or(authority));
    }
    // Runs between signing and dumping, so an edited field is sent with the signature made before
    // the edit. The hook may also reset the certificate, which then drops out below.
    if (after_signing != nullptr) {
        after_signing(signed_signature, signed_certificate);
    }
    request.files.push_back({std::string(kSignatureFilePath),
                             encode_base64(signature_text.value_or(signed_signature.dump(2)))});
    // certificate_text alone is enough to add the file. The argument of value_or is evaluated even
    // when the text wins, so a null Json keeps the dump valid without a certificate.
    if (signed_certificate || certificate_text) {
        request.files.push_back(
            {std::string(kCertificateFilePath), encode_base64(certificate_text.value_or(
                                                    signed_certificate.value_or(Json()).dump(2)))});
    }
    return request;
}

} // namespace tarn::skills::extension_trust::testing
