/*
 * Turns optional user input into a checked base URL that callers can append paths to.
 */
#include "remote/pairing/base_url.hpp"

#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"
#include "product/endpoints.hpp"

namespace tarn::remote::pairing {

Result<std::string> normalize_trellin_base_url(const std::optional<std::string>& input) {
    std::string text;
    if (input) {
        text = std::string(platform::text::trim_unicode_whitespace(*input));
    }
    if (text.empty()) {
        text = product::endpoint_url(product::kTrellinService);
    }
    while (text.ends_with('/')) {
        text.pop_back();
    }
    const auto url = platform::url::parse(text);
    if (!url || !url->username.empty() || !url->password.empty() ||
        (url->scheme != "http" && url->scheme != "https")) {
        return fail(std::string(kInvalidBaseUrl));
    }
    return text;
}

} // namespace tarn::remote::pairing
