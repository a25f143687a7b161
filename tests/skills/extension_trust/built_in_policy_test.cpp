/*
 * Pins the trust policy compiled into the program and shows how it acts through
 * verify_package_trust, which takes no authorities from its caller. The first tests read the
 * authority list, the revocations and the namespace predicate directly. The later ones build test
 * packages and check which verdicts depend on a built-in authority and which do not.
 */
#include "skills/extension_trust/trust_policy.hpp"

#include <gtest/gtest.h>

#include "platform/encoding/base64.hpp"
#include "skills/extension_trust/author_certificate.hpp"
#include "skills/extension_trust/package_trust.hpp"
#include "skills/extension_trust/test_packages.hpp"

namespace tarn::skills::extension_trust::testing {
namespace {

TEST(BuiltInTrustPolicy, IsTheOfficialThenTheVerifiedAuthorAuthorityWithNothingRevoked) {
    const auto& authorities = built_in_trusted_authorities();
    ASSERT_EQ(authorities.size(), 2u);
    EXPECT_EQ(authorities[0].authority_id, "vesk-official-v1");
    EXPECT_EQ(authorities[0].kind, "official");
    EXPECT_EQ(authorities[0].namespace_, "com.vesk.official");
    EXPECT_EQ(authorities[0].public_key, "UcsGSmJ1WgEk7LZAO66NZJajLJyjH6jMH4JUcbwqd24=");
    EXPECT_EQ(authorities[1].authority_id, "vesk-verified-author-v1");
    EXPECT_EQ(authorities[1].kind, "verified-publisher");
    EXPECT_EQ(authorities[1].namespace_, "");
    EXPECT_EQ(authorities[1].public_key, "3BdSEZQIbvGFuD7sKb7M78C5JCS1nIkH6vd9otl53Z0=");
    for (const auto& authority : authorities) {
        // The decoder returns a wrapped value that is dereferenced unchecked, so a key must be
        // strict base64; 32 bytes is the length of an Ed25519 public key.
        EXPECT_EQ(platform::encoding::decode_base64_strict(authority.public_key)->size(), 32u);
    }
    const auto revocations = built_in_trust_revocations();
    // The lists are absent here, which differs from being present and empty.
    EXPECT_FALSE(revocations.authority_ids);
    EXPECT_FALSE(revocations.certificate_ids);
    EXPECT_FALSE(revocations.signing_keys);
}

TEST(BuiltInTrustPolicy, TheOfficialNamespaceIsTheNameAndWhatLiesBelowIt) {
    EXPECT_TRUE(uses_official_namespace("com.vesk.official"));
    EXPECT_TRUE(uses_official_namespace("com.vesk.official.notes"));
    // The match has to end at a dot or at the end of the id, so a longer last word does not count.
    EXPECT_FALSE(uses_official_namespace("com.vesk.officialnotes"));
    EXPECT_FALSE(uses_official_namespace("com.vesk"));
    // The id is compared as given, without trimming.
    EXPECT_FALSE(uses_official_namespace(" com.vesk.official"));
}

TEST(BuiltInTrustPolicy, ACertificateNamingABuiltInAuthorityButSignedByAnotherKeyIsUntrusted) {
    // Only the issuer name changes. The certificate is still signed with the test authority's key,
    // so finding the named authority is not enough to pass.
    auto package = TestPackage::verified();
    (*package.certificate)["issuer"] = "vesk-verified-author-v1";
    const auto verdict = verify_package_trust(package.request());
    EXPECT_EQ(verdict.trust, (PackageTrust{"local-unsigned", "unsigned"}));
    EXPECT_EQ(json::write(verdict.errors),
              json::write(std::vector<TrustIssue>{
                  {"author_certificate_untrusted", std::string(kCertificateFilePath),
                   "Author certificate was not issued by a trusted Vesk authority."}}));
}

TEST(BuiltInTrustPolicy, SelfSignedAndUnsignedPackagesNeedNoAuthority) {
    EXPECT_EQ(verify_package_trust(TestPackage::self_signed().request()).trust,
              (PackageTrust{"local-signed", "signed"}));
    EXPECT_EQ(verify_package_trust(TestPackage::unsigned_package().request()).trust,
              (PackageTrust{"local-unsigned", "unsigned"}));
}

} // namespace
} // namespace tarn::skills::extension_trust::testing
