#include "shell_sessions/markers.hpp"

#include <algorithm>

#include "platform/random/uuid.hpp"

namespace tarn::shell_sessions {

std::string new_marker_id() {
    auto id = platform::random::new_uuid_v4();
    std::erase(id, '-');
    return id;
}

std::string start_marker(std::string_view id) {
    return std::string(kStartMarkerPrefix) + std::string(id);
}

std::string end_marker(std::string_view id) {
    return std::string(kEndMarkerPrefix) + std::string(id);
}

std::string completion_needle(std::string_view id) {
    return end_marker(id) + std::string(kExitTag);
}

} // namespace tarn::shell_sessions
