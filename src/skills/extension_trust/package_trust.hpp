#pragma once

#include <map>
#include <string>
#include <vector>

#include "skills/extension_trust/records.hpp"

// The trust verdict on an extension package the interface hands over as a list of files. Nothing
// is read from or written to disk: package paths are only compared, never opened.
namespace tarn::skills::extension_trust {

// Package path to decoded bytes.
using PackageFileMap = std::map<std::string, std::string>;

// Under the built-in policy: the maker's two authorities, nothing revoked.
ExtensionPackageTrustVerifyResponse
verify_package_trust(const ExtensionPackageTrustVerifyRequest& request);

ExtensionPackageTrustVerifyResponse
verify_package_trust_with_policy(const ExtensionPackageTrustVerifyRequest& request,
                                 const std::vector<TrustedAuthorityInput>& authorities,
                                 const TrustRevocationsInput& revocations);

// The SHA-256 of every file but the two trust files, in padded base64.
std::vector<SignedFileDigest> digest_installable_package_files(const PackageFileMap& files);

} // namespace tarn::skills::extension_trust
