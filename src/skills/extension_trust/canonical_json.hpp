#pragma once

#include <string>

#include "platform/json/json.hpp"

// The canonical JSON every trust signature covers: no white space outside strings, object members
// sorted by the bytes of their keys at every depth, strings as raw UTF-8 with only the escapes
// JSON requires.
namespace tarn::skills::extension_trust {

std::string stable_json_string(const Json& value);

// The bytes a trust file's `signature` covers: the file's value without its top-level
// "signature" member, in canonical JSON.
std::string canonical_json_bytes_without_signature(const Json& value);

} // namespace tarn::skills::extension_trust
