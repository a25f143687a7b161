#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "skills/extension_trust/records.hpp"

namespace tarn::skills::extension_trust::testing {

// An Ed25519 key pair made for one test.
struct SigningKey {
    std::string public_key; // 32 bytes
    std::string secret_key; // 64 bytes

    static SigningKey generate();
    std::string public_base64() const;
    // The base64 signature of `message`.
    std::string sign(std::string_view message) const;
};

// Sets the file's "signature" to `key`'s signature over its canonical bytes.
void sign_trust_file(Json& file, const SigningKey& key);

// A package the tests sign: installable files, a signature file listing their digests and, for
// certificate-verified packages, an author certificate issued by a test authority. Members may be
// changed before request() signs and encodes everything.
struct TestPackage {
    SigningKey authority = SigningKey::generate();
    SigningKey author = SigningKey::generate();
    TrustManifestInput manifest{"com.example.tools", "1.2.0", "Example Org"};
    std::vector<std::pair<std::string, std::string>> files = {
        {"manifest.json", R"({"id":"com.example.tools","version":"1.2.0"})"},
        {"dist/index.js", "export function activate() {}\n"},
    };
    // The signature file without its signature; its `files` are the digests of `files` above.
    Json signature;
    // The certificate without its signature; none for a package signed by its own key.
    std::optional<Json> certificate;
    // The key that signs the signature file; the author's when unset.
    std::optional<SigningKey> package_signer;
    // The key that signs the certificate; the authority's when unset.
    std::optional<SigningKey> certificate_signer;
    // Applied to the signed files, for edits the signatures do not cover.
    void (*after_signing)(Json& signature, std::optional<Json>& certificate) = nullptr;
    // Text written in place of a trust file, for files that are no JSON.
    std::optional<std::string> signature_text;
    std::optional<std::string> certificate_text;
    std::vector<TrustedAuthorityInput> authorities;
    TrustRevocationsInput revocations;
    std::optional<std::string> now = "2026-06-01T00:00:00Z";

    // Files signed under the author's certificate, issued by a "verified-publisher" authority.
    static TestPackage verified();
    // Files signed by the key in the signature file, no certificate.
    static TestPackage self_signed();
    // No trust files at all.
    static TestPackage unsigned_package();

    ExtensionPackageTrustVerifyRequest request() const;
};

// The digest entries of `files`, SHA-256 in padded base64.
Json digest_entries(const std::vector<std::pair<std::string, std::string>>& files);

} // namespace tarn::skills::extension_trust::testing
