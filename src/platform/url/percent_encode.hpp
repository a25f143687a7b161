#pragma once

#include <string>
#include <string_view>

// The percent-encode sets of URL serialization. Bytes outside printable ASCII always belong to a
// set; a "%" is never encoded.
namespace tarn::platform::url {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// `text` with every byte of `set` written as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text, EncodeSet set);

// `text` as an application/x-www-form-urlencoded value: ASCII letters, digits and "*-._" kept,
// a space as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view text);

// "%XX" sequences with two hex digits turned back into bytes; any other "%" stays.
std::string percent_decode(std::string_view text);

} // namespace tarn::platform::url
