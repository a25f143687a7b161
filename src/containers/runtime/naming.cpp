/*
 * Turns an agent id into a container name by keeping a short run of its safe characters, adding a
 * prefix and passing the result through product::engine_object_name.
 */
#include "containers/runtime/naming.hpp"

#include "product/engine_names.hpp"

namespace tarn::containers::runtime {

namespace {

constexpr std::size_t kSafeNameLength = 12;

bool is_safe_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

} // namespace

std::string safe_runtime_name(std::string_view agent_id) {
    std::string name;
    for (const char c : agent_id) {
        // The limit counts kept characters, not read ones: "agent:42/main-x" gives "agent42main-".
        if (name.size() == kSafeNameLength) {
            break;
        }
        if (is_safe_character(c)) {
            name.push_back(c);
        }
    }
    return name.empty() ? "bot" : name;
}

std::string container_name_for_bot(std::string_view agent_id) {
    return product::engine_object_name("vesk-tarn-" + safe_runtime_name(agent_id));
}

} // namespace tarn::containers::runtime
