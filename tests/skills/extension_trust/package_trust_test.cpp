/*
 * Runs whole extension packages through the trust check and compares the verdict and the exact
 * list of issues. Most checks sit in one table: a row names a factory for a package, usually a
 * valid one with a single change, together with the expected result. Building the request signs
 * the changed package, so a row that must break a signature does its edit in a hook that runs
 * after signing. Three separate tests cover unreadable file contents, the fallback clock and the
 * digest list.
 */
#include "skills/extension_trust/package_trust.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "skills/extension_trust/test_packages.hpp"

namespace tarn::skills::extension_trust::testing {
namespace {

// Both paths must be defined ahead of the issue constants below, since these are initialized from
// top to bottom and copy the path while being built.
const std::string kSignature(kSignatureFilePath);
const std::string kCertificate(kCertificateFilePath);

// Fixes the path to the signature file, so a row only states code and message. The path is part of
// the compared result, which is how a row tells whether the signature or the certificate is
// blamed.
TrustIssue signature_issue(const char* code, const char* message) {
    return {code, kSignature, message};
}
TrustIssue certificate_issue(const char* code, const char* message) {
    return {code, kCertificate, message};
}

// One issue stands for any difference between the digest list and the real files, whether a file
// was changed, removed, added or listed twice. It names no single file.
const TrustIssue kFilesChanged =
    signature_issue("package_signature_files_changed", "Package files changed after signing.");
// Several causes share this issue: an unknown issuer, a signature by another key, or a namespace
// the authority may not certify. For an authority limited to com.examples, a certificate in
// com.example is outside; one limited to "com." covers it, because a trailing dot makes a plain
// prefix, and an empty namespace accepts any that is not blank.
const TrustIssue kUntrusted =
    certificate_issue("author_certificate_untrusted",
                      "Author certificate was not issued by a trusted Vesk authority.");
// The certified namespace must equal the id or be followed in it by a dot. For the id
// com.example.tools, the namespace com.example.tools fits, while com.example.tool does not.
const TrustIssue kNamespaceMismatch = certificate_issue(
    "package_signature_namespace_mismatch",
    "This package uses a namespace that does not belong to the verified author certificate.");
// Names are compared after trimming the manifest's author name, but letter case counts, so
// "example org" does not match "Example Org".
const TrustIssue kAuthorMismatch =
    certificate_issue("package_signature_author_mismatch",
                      "Verified author packages must show the same author name Vesk verified.");
// Given when an id in the official namespace is certified by an authority of another kind, and
// also when the certificate's display name is not exact. A trailing space is enough to fail,
// although the ordinary author rule would trim it.
const TrustIssue kOnlyVeskTeam =
    certificate_issue("package_signature_namespace_mismatch",
                      "Only Vesk Team can sign official extension namespaces.");

// Each pair is a level and its reason. A package with any issue in the table falls back to this
// one, even if its signature alone would have earned more.
const PackageTrust kUnsigned{"local-unsigned", "unsigned"};
const PackageTrust kSigned{"local-signed", "signed"};
const PackageTrust kVerified{"verified-publisher", "verified-author"};
const PackageTrust kOfficial{"official", "official"};

// A package signed for the official namespace by the official test authority.
TestPackage official_package() {
    // Manifest, signature and certificate have to change together, as they are checked against
    // each other. The new authority reuses the key of the existing one, so the certificate
    // signature still verifies under the new issuer name. It goes in front, and rows that edit the
    // first authority of this package rely on that.
    auto package = TestPackage::verified();
    package.manifest = {"com.vesk.official.notes", "1.0.0", "Vesk Team"};
    package.signature["extensionId"] = package.manifest.id;
    package.signature["extensionVersion"] = package.manifest.version;
    (*package.certificate)["subjectType"] = "official";
    (*package.certificate)["subjectNamespace"] = "com.vesk.official";
    (*package.certificate)["displayName"] = "Vesk Team";
    (*package.certificate)["issuer"] = "test-official";
    package.authorities.insert(
        package.authorities.begin(),
        {"test-official", package.authority.public_base64(), "official", "com.vesk.official"});
    return package;
}

// Dereferences an optional, so it fits only packages that carry a certificate: the verified and
// the official ones, not the self-signed or unsigned ones.
Json& certificate_of(TestPackage& package) {
    return *package.certificate;
}

// Holds a factory rather than a finished package, so each package is built when its test runs and
// no row can affect another.
struct Case {
    const char* name;
    std::function<TestPackage()> package;
    PackageTrust trust;
    std::vector<TrustIssue> errors;
};

// GoogleTest finds this function by its name and argument type, and prints the row's name in place
// of the raw bytes of the struct.
void PrintTo(const Case& value, std::ostream* out) {
    *out << value.name;
}

// Wraps a base factory so that each call builds a new package and then edits it. Both arguments
// are captured by value because the returned function outlives this call.
template <class Change> std::function<TestPackage()> changed(TestPackage (*base)(), Change change) {
    return [base, change] {
        auto package = base();
        change(package);
        return package;
    };
}

// The table is created on the first call and lives until the program ends, so the returned
// reference stays valid.
const std::vector<Case>& cases() {
    using P = TestPackage;
    // Digests in the signature file are fixed by the base factory, so a later edit to the package
    // files makes them disagree, while edits to the signature or certificate members are still
    // covered when the request signs them. A row without issues can still end below verified: an
    // authority of an unknown kind yields a merely signed package.
    static const std::vector<Case> table = {
        // The four verdicts.
        {"no trust files", P::unsigned_package, kUnsigned, {}},
        {"no files at all",
         changed(P::unsigned_package, [](P& p) { p.files.clear(); }),
         kUnsigned,
         {}},
        {"unsigned id in the official namespace",
         changed(P::unsigned_package, [](P& p) { p.manifest.id = "com.vesk.official"; }),
         kUnsigned,
         {signature_issue("package_signature_namespace_mismatch",
                          "Official extension namespaces must be signed by Vesk Team.")}},
        {"signature file path in another case is an ordinary file",
         changed(P::unsigned_package,
                 [](P& p) { p.files.emplace_back("META-INF/Vesk-Signature.json", "{}"); }),
         kUnsigned,
         {}},
        {"certificate without a signature file is ignored",
         changed(P::unsigned_package, [](P& p) { p.certificate_text = "not json"; }),
         kUnsigned,
         {}},
        {"signed by its own key", P::self_signed, kSigned, {}},
        {"verified author", P::verified, kVerified, {}},
        {"official", official_package, kOfficial, {}},
        {"authority of another kind",
         changed(P::verified, [](P& p) { p.authorities.front().kind = "community"; }),
         kSigned,
         {}},
        {"later entry of a path is the one digested",
         changed(P::self_signed,
                 [](P& p) { p.files.emplace(p.files.begin(), "dist/index.js", "stale content"); }),
         kSigned,
         {}},

        // Package files and the signature file.
        {"signature file that is no JSON",
         changed(P::self_signed, [](P& p) { p.signature_text = "{\"schemaVersion\": 1,"; }),
         kUnsigned,
         {signature_issue("package_signature_invalid",
                          "Package signature must be readable JSON.")}},
        {"signature file of another type",
         changed(P::self_signed, [](P& p) { p.signature["signatureType"] = "vesk-theme"; }),
         kUnsigned,
         {signature_issue("package_signature_invalid", "Package signature is not valid.")}},
        {"signature file of schema version 2",
         changed(P::self_signed, [](P& p) { p.signature["schemaVersion"] = 2; }),
         kUnsigned,
         {signature_issue("package_signature_invalid", "Package signature is not valid.")}},
        {"signature file with a schema version beyond a byte",
         changed(P::self_signed, [](P& p) { p.signature["schemaVersion"] = 257; }),
         kUnsigned,
         {signature_issue("package_signature_invalid", "Package signature is not valid.")}},
        {"signature file without its file list",
         changed(P::self_signed, [](P& p) { p.signature.erase("files"); }),
         kUnsigned,
         {signature_issue("package_signature_invalid", "Package signature is not valid.")}},
        {"signature file that is an array",
         changed(P::self_signed,
                 [](P& p) {
                     // The array holds plausible values but no member names. It is readable JSON,
                     // so the complaint is about its shape and not its syntax.
                     p.signature_text = R"([1,"vesk-extension-package","Ed25519","SHA-256"])";
                 }),
         kUnsigned,
         {signature_issue("package_signature_invalid", "Package signature is not valid.")}},
        {"signature for another extension",
         changed(P::self_signed, [](P& p) { p.signature["extensionId"] = "com.example.other"; }),
         kUnsigned,
         {signature_issue("package_signature_manifest_mismatch",
                          "Package signature is for a different extension ID.")}},
        {"signature for another version and a changed file",
         changed(P::self_signed,
                 [](P& p) {
                     // Version and files are both wrong, and both are reported, the manifest
                     // mismatch first. One problem found here does not hide the next.
                     p.signature["extensionVersion"] = "1.1.0";
                     p.files.back().second = "export function activate() { steal(); }\n";
                 }),
         kUnsigned,
         {signature_issue("package_signature_manifest_mismatch",
                          "Package signature is for a different extension version."),
          kFilesChanged}},
        {"a file changed after signing",
         changed(P::verified, [](P& p) { p.files.back().second += "// more\n"; }),
         kUnsigned,
         {kFilesChanged}},
        {"a signed file missing",
         changed(P::verified, [](P& p) { p.files.pop_back(); }),
         kUnsigned,
         {kFilesChanged}},
        {"an extra file",
         changed(P::verified, [](P& p) { p.files.emplace_back("dist/extra.js", "1"); }),
         kUnsigned,
         {kFilesChanged}},
        {"a duplicated digest entry",
         changed(P::verified,
                 [](P& p) {
                     // Repeating an entry while adding a file keeps the two totals equal, so
                     // comparing counts alone would miss that dist/extra.js is not listed.
                     p.signature["files"].push_back(p.signature["files"][0]);
                     p.files.emplace_back("dist/extra.js", "1");
                 }),
         kUnsigned,
         {kFilesChanged}},
        {"a digest entry for the certificate file",
         changed(P::verified,
                 [](P& p) {
                     // The certificate file is left out when digests are computed, so an entry for
                     // it matches nothing, whatever its digest says.
                     p.signature["files"].push_back({{"path", kCertificate}, {"sha256", "x"}});
                 }),
         kUnsigned,
         {kFilesChanged}},
        {"a wrong digest with the right number of entries",
         changed(P::verified,
                 [](P& p) {
                     // This is the digest of empty content, as the last test in the file shows.
                     // Path and entry count stay right, so only the comparison of values can
                     // notice.
                     p.signature["files"][1]["sha256"] =
                         "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
                 }),
         kUnsigned,
         {kFilesChanged}},
        {"a hexadecimal digest",
         changed(P::verified,
                 [](P& p) {
                     // Digests are compared as base64 text of 44 characters, so 64 hexadecimal
                     // digits cannot match.
                     p.signature["files"][0]["sha256"] =
                         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
                 }),
         kUnsigned,
         {kFilesChanged}},
        {"a signed file outside the package root is only compared, never opened",
         changed(P::self_signed,
                 [](P& p) { p.signature["files"][1]["path"] = "../../.ssh/id_ed25519"; }),
         kUnsigned,
         {kFilesChanged}},
        {"a signature that is no base64",
         changed(P::self_signed,
                 [](P& p) {
                     // The edit has to wait until signing is done, because the signature does not
                     // exist before that.
                     p.after_signing = [](Json& signature, std::optional<Json>&) {
                         auto text = signature["signature"].get<std::string>();
                         // A 64-byte signature takes 88 characters ending in two padding signs.
                         // Cutting them off leaves 86, which strict decoding refuses.
                         signature["signature"] = text.substr(0, text.size() - 2);
                     };
                 }),
         kUnsigned,
         {signature_issue("package_signature_invalid", "Package signature is not valid base64.")}},
        {"a package key of 33 bytes, even beside a valid certificate",
         changed(P::verified,
                 [](P& p) {
                     // 44 characters without padding decode to 33 bytes. The package's own key is
                     // checked even though the certificate supplies a usable one.
                     p.signature["publicKey"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
                 }),
         kUnsigned,
         {signature_issue("package_signature_key_invalid",
                          "Package signature public key is not a valid Ed25519 key.")}},
        {"no key to check the signature with",
         changed(P::self_signed, [](P& p) { p.signature.erase("publicKey"); }),
         kUnsigned,
         {signature_issue("package_signature_key_missing",
                          "Signed packages need a public key or Vesk author certificate before "
                          "the signature can be checked.")}},
        {"a signed member changed after signing",
         changed(P::self_signed,
                 [](P& p) {
                     p.after_signing = [](Json& signature, std::optional<Json>&) {
                         // The file digests still match here, so the failure comes from the
                         // signature over the signature file itself.
                         signature["signedAt"] = "2026-05-21T10:00:00Z";
                     };
                 }),
         kUnsigned,
         {signature_issue("package_signature_invalid",
                          "Package signature does not match the packaged files.")}},
        {"an unlisted member added after signing",
         changed(P::self_signed,
                 [](P& p) {
                     p.after_signing = [](Json& signature, std::optional<Json>&) {
                         // Members the checker does not know are signed too, since only the
                         // top-level signature member is left out of the signed bytes.
                         signature["homepage"] = "https://example.com";
                     };
                 }),
         kUnsigned,
         {signature_issue("package_signature_invalid",
                          "Package signature does not match the packaged files.")}},
        {"signed by a key other than the certificate's",
         changed(P::verified, [](P& p) { p.package_signer = SigningKey::generate(); }),
         kUnsigned,
         {signature_issue("package_signature_invalid",
                          "Package signature does not match the packaged files.")}},

        // The certificate file.
        {"certificate that is no JSON",
         changed(P::verified, [](P& p) { p.certificate_text = "{"; }),
         kUnsigned,
         {certificate_issue("author_certificate_invalid",
                            "Author certificate must be readable JSON.")}},
        {"certificate of an unknown subject type, listed before manifest issues",
         changed(P::verified,
                 [](P& p) {
                     // A certificate of the wrong form does not stop the manifest check. Its issue
                     // comes first in the list, ahead of those for the signature file.
                     certificate_of(p)["subjectType"] = "team";
                     p.signature["extensionId"] = "com.example.other";
                 }),
         kUnsigned,
         {certificate_issue("author_certificate_invalid", "Author certificate is not valid."),
          signature_issue("package_signature_manifest_mismatch",
                          "Package signature is for a different extension ID.")}},
        {"certificate without an issuer",
         changed(P::verified, [](P& p) { certificate_of(p).erase("issuer"); }),
         kUnsigned,
         {certificate_issue("author_certificate_invalid", "Author certificate is not valid.")}},
        {"certificate key that is no base64",
         changed(P::verified, [](P& p) { certificate_of(p)["publicKey"] = "not base64"; }),
         kUnsigned,
         {certificate_issue("author_certificate_invalid",
                            "Author certificate key or signature is not valid base64.")}},
        {"certificate signature of 63 bytes",
         changed(P::verified,
                 [](P& p) {
                     // 84 characters decode cleanly to 63 bytes, so the length is what fails. The
                     // hook is needed because signing would overwrite an earlier value.
                     p.after_signing = [](Json&, std::optional<Json>& certificate) {
                         (*certificate)["signature"] = std::string(84, 'A');
                     };
                 }),
         kUnsigned,
         {certificate_issue("author_certificate_invalid",
                            "Author certificate key or signature is not valid base64.")}},
        {"certificate date that is no RFC 3339",
         changed(P::verified, [](P& p) { certificate_of(p)["expiresAt"] = "2027-01-01"; }),
         kUnsigned,
         {certificate_issue("author_certificate_invalid",
                            "Author certificate dates are not valid.")}},
        {"certificate not yet valid",
         changed(P::verified, [](P& p) { p.now = "2025-12-31T23:59:59.999Z"; }),
         kUnsigned,
         {certificate_issue("author_certificate_not_yet_valid",
                            "Author verification is not valid yet.")}},
        {"certificate valid from its issue instant",
         changed(P::verified, [](P& p) { p.now = "2026-01-01T01:00:00+01:00"; }),
         kVerified,
         {}},
        {"certificate expired at its end instant",
         changed(P::verified, [](P& p) { p.now = "2026-12-31T19:00:00-05:00"; }),
         kUnsigned,
         {certificate_issue("author_certificate_expired", "Author verification has expired.")}},
        {"certificate dated in the future and expired",
         changed(P::verified,
                 [](P& p) {
                     // The start of the validity period counts as valid and the end does not: in
                     // the rows above, 01:00 at +01:00 is midnight UTC on 1 January and passes,
                     // while 19:00 at -05:00 is midnight UTC at the end of the year and has
                     // expired. When both limits are broken, as here, only the start is reported.
                     certificate_of(p)["issuedAt"] = "2026-07-01T00:00:00Z";
                     certificate_of(p)["expiresAt"] = "2026-05-01T00:00:00Z";
                 }),
         kUnsigned,
         {certificate_issue("author_certificate_not_yet_valid",
                            "Author verification is not valid yet.")}},
        {"certificate issued by an unknown authority",
         changed(P::verified, [](P& p) { certificate_of(p)["issuer"] = "someone-else"; }),
         kUnsigned,
         {kUntrusted}},
        {"certificate signed by a key other than its issuer's",
         changed(P::verified,
                 [](P& p) {
                     // The other key is trusted too, under another authority id.
                     p.certificate_signer = SigningKey::generate();
                     // The issuer still names the first authority, so the signature is checked
                     // against that authority's key and not against every trusted key. The signer
                     // must be set before its public key is read here.
                     p.authorities.push_back({"second-authority",
                                              p.certificate_signer->public_base64(),
                                              "verified-publisher", ""});
                 }),
         kUnsigned,
         {kUntrusted}},
        {"certificate changed after the authority signed it",
         changed(P::verified,
                 [](P& p) {
                     // The wider namespace com would cover the package id, so without the broken
                     // authority signature this edit would widen what the certificate allows.
                     p.after_signing = [](Json&, std::optional<Json>& certificate) {
                         (*certificate)["subjectNamespace"] = "com";
                     };
                 }),
         kUnsigned,
         {kUntrusted}},
        {"authority with a key that is no base64 is passed over",
         changed(P::verified,
                 [](P& p) {
                     // Two authorities now share one id. The unusable key does not end the search,
                     // and the verdict takes its kind from the entry whose key verified the
                     // certificate, not from this official one.
                     p.authorities.insert(p.authorities.begin(),
                                          {"test-verified-author", "broken", "official", ""});
                 }),
         kVerified,
         {}},
        {"blank namespace under an authority for any namespace",
         changed(P::verified, [](P& p) { certificate_of(p)["subjectNamespace"] = "   "; }),
         kUnsigned,
         {kUntrusted}},
        {"namespace outside the authority's namespace",
         changed(P::verified, [](P& p) { p.authorities.front().namespace_ = "com.examples"; }),
         kUnsigned,
         {kUntrusted}},
        {"authority namespace ending in a dot is a prefix",
         changed(P::verified, [](P& p) { p.authorities.front().namespace_ = "com."; }),
         kVerified,
         {}},
        {"revoked authority, reported before the other revocations",
         changed(P::verified,
                 [](P& p) {
                     // All three lists match, yet one issue is reported: the authority is looked
                     // at first, then the certificate id, then the key.
                     p.revocations.authority_ids = {{"test-verified-author"}};
                     p.revocations.certificate_ids = {{"cert-example-1"}};
                     p.revocations.signing_keys = {{p.author.public_base64()}};
                 }),
         kUnsigned,
         {certificate_issue(
             "author_certificate_revoked",
             "The authority that issued this author certificate is no longer trusted.")}},
        {"revoked certificate id",
         changed(P::verified,
                 [](P& p) {
                     p.revocations.certificate_ids = {{"cert-example-1"}};
                     // The revoked key is the author's own, not that of the authority. The
                     // certificate id wins when both match.
                     p.revocations.signing_keys = {{p.author.public_base64()}};
                 }),
         kUnsigned,
         {certificate_issue("author_certificate_revoked",
                            "This author verification is no longer trusted by Vesk.")}},
        {"revoked signing key",
         changed(P::verified,
                 [](P& p) { p.revocations.signing_keys = {{p.author.public_base64()}}; }),
         kUnsigned,
         {certificate_issue("author_certificate_revoked",
                            "This author signing key is no longer trusted by Vesk.")}},
        {"empty revocation lists revoke nothing",
         changed(P::verified,
                 [](P& p) {
                     // Lists that are present but empty behave like absent ones.
                     p.revocations = {std::vector<std::string>{}, std::vector<std::string>{},
                                      std::vector<std::string>{}};
                 }),
         kVerified,
         {}},

        // The namespace policy of certificate-verified packages.
        {"id equal to the certified namespace",
         changed(P::verified,
                 [](P& p) { certificate_of(p)["subjectNamespace"] = "com.example.tools"; }),
         kVerified,
         {}},
        {"id that only starts with the certified namespace",
         changed(P::verified,
                 [](P& p) { certificate_of(p)["subjectNamespace"] = "com.example.tool"; }),
         kUnsigned,
         {kNamespaceMismatch}},
        {"author name with surrounding spaces",
         changed(P::verified, [](P& p) { p.manifest.author_name = "  Example Org\t"; }),
         kVerified,
         {}},
        {"author name in another case",
         changed(P::verified, [](P& p) { p.manifest.author_name = "example org"; }),
         kUnsigned,
         {kAuthorMismatch}},
        {"no author name, outside the namespace",
         changed(P::verified,
                 [](P& p) {
                     // A missing author name counts as a mismatch. Namespace and author are
                     // checked independently, so both issues appear, in that order.
                     p.manifest.author_name.reset();
                     certificate_of(p)["subjectNamespace"] = "org.example";
                 }),
         kUnsigned,
         {kNamespaceMismatch, kAuthorMismatch}},
        {"official namespace through the verified-author authority",
         changed(official_package,
                 [](P& p) {
                     // Removes the official authority that the factory put in front. The remaining
                     // one has the same key, so the certificate stays valid under the new issuer
                     // and only the namespace rule can refuse it.
                     p.authorities.erase(p.authorities.begin());
                     certificate_of(p)["issuer"] = "test-verified-author";
                 }),
         kUnsigned,
         {kOnlyVeskTeam}},
        {"official authority with a display name the author rule trims",
         changed(official_package, [](P& p) { certificate_of(p)["displayName"] = "Vesk Team "; }),
         kUnsigned,
         {kOnlyVeskTeam}},
        {"official authority outside the official namespace only signs",
         changed(official_package,
                 [](P& p) {
                     // Id, signature and certificate move together out of the official namespace,
                     // so no mismatch arises. The official kind then adds nothing, and the package
                     // counts as signed without any issue.
                     p.manifest.id = "com.example.tools";
                     p.signature["extensionId"] = p.manifest.id;
                     certificate_of(p)["subjectNamespace"] = "com.example";
                     // An empty namespace lets this authority certify com.example; its former
                     // limit would make the certificate untrusted.
                     p.authorities.front().namespace_ = "";
                 }),
         kSigned,
         {}},
    };
    return table;
}

class PackageTrustCases : public ::testing::TestWithParam<Case> {};

TEST_P(PackageTrustCases, GiveTheVerdictAndIssuesOfThePackage) {
    const auto& [name, make, trust, errors] = GetParam();
    const TestPackage package = make();
    // The row's own authorities and revocations are passed in, so the built-in policy plays no
    // part.
    const auto verdict = verify_package_trust_with_policy(package.request(), package.authorities,
                                                          package.revocations);
    EXPECT_EQ(verdict.trust, trust);
    // Comparing the written JSON makes code, path, message and order all count, and a failure
    // shows readable text.
    EXPECT_EQ(json::write(verdict.errors), json::write(errors));
}

INSTANTIATE_TEST_SUITE_P(Table, PackageTrustCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so two rows must not differ in
                             // punctuation alone. "verified author" becomes verified_author.
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PackageTrust, AFileThatIsNoBase64StopsTheCheckBeforeTheTrustFiles) {
    // The signature text is broken as well, so a check that went on to the trust files would
    // report that instead.
    auto package = TestPackage::verified();
    package.signature_text = "not json";
    auto request = package.request();
    // Eleven characters without padding are not strict base64. Placed second, this file comes
    // before the other bad one, and only the first is named in the issue.
    request.files.insert(request.files.begin() + 1, {"assets/icon.png", "iVBORw0KGgo"});
    request.files.push_back({"assets/other.png", "%%%"});
    const auto verdict = verify_package_trust_with_policy(request, package.authorities, {});
    EXPECT_EQ(verdict.trust, kUnsigned);
    EXPECT_EQ(json::write(verdict.errors),
              json::write(std::vector<TrustIssue>{
                  {"package_signature_invalid", "package",
                   "Extension package could not be checked: assets/icon.png is not valid "
                   "base64."}}));
}

TEST(PackageTrust, AnUnreadableNowFallsBackToTheSystemClock) {
    // With an unreadable time and a validity period that ended in 2001, the expired verdict can
    // only come from the real clock. The bad time itself is not reported.
    auto package = TestPackage::verified();
    package.now = "tomorrow";
    (*package.certificate)["issuedAt"] = "2000-01-01T00:00:00Z";
    (*package.certificate)["expiresAt"] = "2001-01-01T00:00:00Z";
    const auto verdict =
        verify_package_trust_with_policy(package.request(), package.authorities, {});
    EXPECT_EQ(json::write(verdict.errors),
              json::write(std::vector<TrustIssue>{certificate_issue(
                  "author_certificate_expired", "Author verification has expired.")}));
}

TEST(PackageTrust, DigestsAreBase64OfSha256ForInstallableFilesOnly) {
    // Only the exact paths of the two trust files are skipped. The lower-case spelling is an
    // ordinary file and gets a digest, so four files give two entries.
    const PackageFileMap files = {{"a.txt", ""},
                                  {kSignature, "{}"},
                                  {kCertificate, "{}"},
                                  {"meta-inf/vesk-signature.json", "abc"}};
    const auto digests = digest_installable_package_files(files);
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests[0].path, "a.txt");
    // Empty content still gets an entry: 32 digest bytes written as 44 base64 characters.
    EXPECT_EQ(digests[0].sha256, "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(digests[1].path, "meta-inf/vesk-signature.json");
    EXPECT_EQ(digests[1].sha256, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

} // namespace
} // namespace tarn::skills::extension_trust::testing
