#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarn::platform::shell {

// Extensions are called as "plugin:<name>|<command>".
inline constexpr std::string_view kPluginPrefix = "plugin:";

// "plugin:<name>|<command>" split into its two parts; the command is empty when there is no "|".
std::optional<std::pair<std::string_view, std::string_view>>
split_plugin_command(std::string_view command);

// The call key of an extension's command.
std::string plugin_command_key(std::string_view plugin, std::string_view command);

} // namespace tarn::platform::shell
