/*
 * Searches an error text for fixed, case-sensitive marks anywhere in it, so a method and URL put
 * in front do not matter: "Connection timed out after 10001 milliseconds" matches by "timed out".
 */
#include "platform/http/failure_kind.hpp"

#include <array>

namespace tarn::platform::http {

bool is_connect_or_timeout_failure(std::string_view error) {
    constexpr std::array<std::string_view, 5> kMarks{"Failed to connect", "Couldn't connect",
                                                     "timed out", "Timeout was reached",
                                                     "Connection timeout"};
    for (const auto mark : kMarks) {
        if (error.find(mark) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace tarn::platform::http
