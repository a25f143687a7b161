#include "platform/whatsapp/jid.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace tarn::platform::whatsapp {

namespace {

// A decimal number no larger than `max`.
template <class Number> bool read_number(std::string_view digits, Number& out) {
    unsigned value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc{} || stop != end ||
        value > std::numeric_limits<Number>::max()) {
        return false;
    }
    out = static_cast<Number>(value);
    return true;
}

} // namespace

Result<Jid> parse_jid(std::string_view text) {
    if (text.empty()) {
        return fail("empty address");
    }
    const auto at = text.rfind('@');
    if (at == std::string_view::npos) {
        return fail(fmt::format("missing '@' in {}", text));
    }
    Jid jid;
    jid.server = std::string(text.substr(at + 1));
    if (jid.server.empty()) {
        return fail(fmt::format("missing server in {}", text));
    }
    std::string_view user = text.substr(0, at);
    if (const auto colon = user.find(':'); colon != std::string_view::npos) {
        if (!read_number(user.substr(colon + 1), jid.device)) {
            return fail(fmt::format("bad device in {}", text));
        }
        user = user.substr(0, colon);
    }
    if (const auto dot = user.find('.'); dot != std::string_view::npos) {
        if (!read_number(user.substr(dot + 1), jid.agent)) {
            return fail(fmt::format("bad agent in {}", text));
        }
        user = user.substr(0, dot);
    }
    jid.user = std::string(user);
    return jid;
}

std::string to_string(const Jid& jid) {
    std::string text = jid.user;
    if (jid.agent != 0) {
        text += fmt::format(".{}", jid.agent);
    }
    if (jid.device != 0) {
        text += fmt::format(":{}", jid.device);
    }
    return text + "@" + jid.server;
}

Jid device_free(const Jid& jid) {
    Jid plain = jid;
    plain.device = 0;
    plain.agent = 0;
    return plain;
}

bool same_account(const Jid& a, const Jid& b) {
    return a.user == b.user && a.server == b.server;
}

} // namespace tarn::platform::whatsapp
