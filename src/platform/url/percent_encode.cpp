/*
 * Escapes and unescapes URL text one byte at a time, without looking at characters, so a UTF-8 "é"
 * becomes "%C3%A9". percent_encode asks in_set about each byte, form_urlencode applies its own
 * fixed list of kept bytes, and percent_decode reverses "%XX" but leaves "+" alone.
 */
#include "platform/url/percent_encode.hpp"

#include "platform/text/ascii.hpp"

namespace tarn::platform::url {

namespace {

// No list below holds "%", so text that is already escaped passes through unchanged and encoding
// twice gives the same as encoding once.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) {
        return true;
    }
    const auto any_of = [c](std::string_view chars) {
        return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return any_of(" \"<>`");
    case EncodeSet::query:
        return any_of(" \"#<>");
    case EncodeSet::special_query:
        return any_of(" \"#<>'");
    case EncodeSet::path:
        return any_of(" \"#<>?^`{}");
    case EncodeSet::userinfo:
        return any_of(" \"#<>?^`{}/:;=@[\\]|");
    }
    return false;
}

} // namespace

std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, since a negative char would make `c >> 4` an invalid index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
            text::hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 +
                                     text::hex_digit_value(text[i + 2]));
            // Skips the two digits just used. Output is not scanned again, so "%2541" gives "%41",
            // not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string form_urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
            byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            // Unlike percent_encode, this also escapes "%": "100%" gives "100%25".
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

} // namespace tarn::platform::url
