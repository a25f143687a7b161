#pragma once

#include <string>
#include <string_view>

// Toolchain configuration files as a confined program is shown them: everything but the secrets.
namespace tarn::shell_sessions {

// A git configuration without its [credential] sections, its extra HTTP headers and the user
// names and passwords of the URLs it holds.
std::string git_config_without_credentials(std::string_view text);

// A cargo configuration without its registry tokens and secret keys, and the user names and
// passwords of the URLs it holds.
std::string cargo_config_without_credentials(std::string_view text);

} // namespace tarn::shell_sessions
