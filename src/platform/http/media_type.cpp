/*
 * Cuts at the first ';' before trimming, so white space in front of the parameters goes too.
 */
#include "platform/http/media_type.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::platform::http {

std::string media_type(std::string_view content_type) {
    return text::ascii_lower(
        text::trim_unicode_whitespace(content_type.substr(0, content_type.find(';'))));
}

} // namespace tarn::platform::http
