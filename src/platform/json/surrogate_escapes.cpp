#include "platform/json/surrogate_escapes.hpp"

namespace tarn::json {

namespace {

constexpr std::size_t kEscapeLength = 6; // \uXXXX

// The UTF-16 unit of the `\uXXXX` escape at `at` (a backslash), if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (const char c : text.substr(at + 2, 4)) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a') + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A') + 10;
        } else {
            return std::nullopt;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text) {
    std::optional<std::string> replaced;
    // Every backslash in JSON text starts an escape, so stepping over each escape whole keeps
    // the scan in step with the strings ("\\" is one escape, not the start of another).
    for (std::size_t at = text.find('\\'); at != std::string_view::npos;) {
        const auto unit = escaped_unit(text, at);
        std::size_t next = at + 2;
        if (unit) {
            next = at + kEscapeLength;
            const auto following = escaped_unit(text, next);
            if (is_high_surrogate(*unit) && following && is_low_surrogate(*following)) {
                next += kEscapeLength;
            } else if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
                if (!replaced) {
                    replaced.emplace(text);
                }
                replaced->replace(at, kEscapeLength, "\\ufffd");
            }
        }
        at = text.find('\\', next);
    }
    return replaced;
}

} // namespace tarn::json
