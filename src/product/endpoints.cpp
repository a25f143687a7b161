/*
 * Reads an environment variable anew on each call and falls back to the built-in address when it
 * gives none.
 */
#include "product/endpoints.hpp"

#include <cstdlib>

namespace tarn::product {

std::optional<std::string> test_override(std::string_view variable) {
    // getenv() needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(variable).c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> test_override(const Endpoint& endpoint) {
    return test_override(endpoint.override_variable);
}

std::string endpoint_url(const Endpoint& endpoint) {
    return test_override(endpoint).value_or(std::string(endpoint.url));
}

} // namespace tarn::product
