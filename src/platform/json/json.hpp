#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tarn {

// Records keep their declared key order when written.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
template <class J>
std::string to_json_text(const J& value) {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace tarn
