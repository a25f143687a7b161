#include "endpoints.hpp"

#include <cstdlib>

namespace tarn::endpoints {

std::optional<std::string> test_override(const Endpoint& endpoint) {
    const char* value = std::getenv(std::string(endpoint.override_variable).c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace tarn::endpoints
