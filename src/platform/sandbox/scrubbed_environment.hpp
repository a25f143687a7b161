#pragma once

#include <string>
#include <string_view>
#include <vector>

// What of this process's environment the programs an agent drives never see.
namespace tarn::platform::sandbox {

// Whether a variable stays out: the session bus address, names that look like a secret (key,
// token, secret, password, credential, auth; the user's agent socket SSH_AUTH_SOCK excepted, which
// a launch withholds unless it grants the key agent, key_agent.hpp),
// cloud accounts (AWS_*, AZURE_*, Google's credentials file), the keyring's and the application's
// own (VESKTARN_*).
bool withheld_variable(std::string_view name);

// The names of this process's variables that withheld_variable keeps out.
std::vector<std::string> withheld_variables();

} // namespace tarn::platform::sandbox
