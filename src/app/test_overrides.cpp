/*
 * Collects the test settings found in the environment into one JSON object, which stays empty when
 * there are none. Addresses and the agent id are passed on as text, while the stall limit must
 * first parse as a number.
 */
#include "app/test_overrides.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "product/endpoints.hpp"

namespace tarn::app {
namespace {

// The whole text must be a number above zero: "1500" gives 1500, while "1500ms", "0", "-5" and a
// value too large for 64 bits give nullopt.
std::optional<std::int64_t> positive_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Json test_overrides() {
    Json overrides = Json::object();
    for (const auto& endpoint : kEndpointVariables) {
        if (auto url = product::test_override(endpoint.variable)) {
            overrides[std::string(endpoint.key)] = std::move(*url);
        }
    }
    if (auto limit = product::test_override(kModelStallLimitVariable)) {
        if (auto milliseconds = positive_number(*limit)) {
            overrides["modelStallLimitMs"] = *milliseconds;
        }
    }
    if (auto agent = product::test_override(kChatContainerAgentVariable)) {
        overrides["chatContainerAgentId"] = std::move(*agent);
    }
    return overrides;
}

} // namespace tarn::app
