/*
 * Joins the two halves of the check: the inspection lists the hosts a command line names, and the
 * guard judges them in order of appearance. The first blocked host ends the search, so later ones
 * are not evaluated.
 */
#include "policies/shell_network_guard/block_message.hpp"

#include <fmt/format.h>

#include "policies/shell_network_guard/inspection.hpp"

namespace tarn::policies::shell_network_guard {

std::optional<std::string>
network_guard_shell_command_block_message(std::string_view command_line,
                                          const network::NetworkGuardState& guard) {
    // When present, the list holds at least one host.
    auto hosts = inspect_guarded_shell_command_hosts(command_line);
    if (!hosts) {
        return std::nullopt;
    }
    for (const auto& host : *hosts) {
        auto decision = guard.evaluate_host(host);
        if (decision.blocked) {
            return fmt::format("Zorazir Ovadi blocked this command. {}",
                               network::format_network_guard_block_message(*decision.blocked));
        }
    }
    return std::nullopt;
}

} // namespace tarn::policies::shell_network_guard
