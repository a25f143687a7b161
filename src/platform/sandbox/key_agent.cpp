/*
 * Finds the socket that SSH_AUTH_SOCK leads to, with links resolved, and looks for that path among
 * a confinement's grants.
 */
#include "platform/sandbox/key_agent.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

std::optional<fs::path> key_agent_socket() {
    const char* named = std::getenv("SSH_AUTH_SOCK");
    if (named == nullptr || *named == '\0') {
        return std::nullopt;
    }
    std::error_code error;
    auto real = fs::canonical(named, error);
    if (error || !fs::is_socket(real, error)) {
        return std::nullopt;
    }
    return real;
}

bool reaches_key_agent(const Confinement& confinement) {
    const auto socket = key_agent_socket();
    // Paths are compared whole: a grant of the folder that holds the socket does not count.
    return socket && std::ranges::any_of(confinement.grants, [&](const PathGrant& grant) {
               return grant.path == *socket;
           });
}

} // namespace tarn::platform::sandbox
