#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::policies::shell_network_guard {

// The hosts a simple command line of a known network program names (git, curl, wget, http,
// https, dig, host, ping, nslookup and the PowerShell web and network cmdlets), in order of first
// appearance. None, never an empty list, for a line that chains, redirects or substitutes, an
// unknown program or a line naming no host.
std::optional<std::vector<std::string>>
inspect_guarded_shell_command_hosts(std::string_view command_line);

} // namespace tarn::policies::shell_network_guard
