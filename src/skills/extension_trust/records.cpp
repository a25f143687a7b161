/*
 * Builds issues and verdict responses from string views, copying the text so that the returned
 * records don't depend on the caller's buffers.
 */
#include "skills/extension_trust/records.hpp"

namespace tarn::skills::extension_trust {

TrustIssue issue(std::string_view code, std::string_view path, std::string_view message) {
    return {std::string(code), std::string(path), std::string(message)};
}

ExtensionPackageTrustVerifyResponse response(std::string_view level, std::string_view reason,
                                             std::vector<TrustIssue> errors) {
    return {{std::string(level), std::string(reason)}, std::move(errors)};
}

} // namespace tarn::skills::extension_trust
