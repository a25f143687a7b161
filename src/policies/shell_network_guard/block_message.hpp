#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "policies/network/state.hpp"

namespace tarn::policies::shell_network_guard {

// "Zorazir Ovadi blocked this command. {}" with the block sentence of the first host of the line
// that Zorazir Ovadi blocks; none when no inspected host is blocked.
std::optional<std::string>
network_guard_shell_command_block_message(std::string_view command_line,
                                          const network::NetworkGuardState& guard);

} // namespace tarn::policies::shell_network_guard
