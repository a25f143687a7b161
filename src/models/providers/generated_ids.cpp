/*
 * Builds ids from a random UUID without its hyphens; the version digit is the 13th, so the 12 kept
 * digits are all random.
 */
#include "models/providers/generated_ids.hpp"

#include "platform/random/uuid.hpp"

namespace tarn::models::providers {

std::string generated_id(std::string_view prefix) {
    std::string digits;
    for (const char c : platform::random::new_uuid_v4()) {
        if (c != '-') {
            digits += c;
        }
    }
    digits.resize(12);
    return std::string(prefix) + digits;
}

} // namespace tarn::models::providers
