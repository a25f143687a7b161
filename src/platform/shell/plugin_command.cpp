/*
 * Splits and builds the call keys of extension commands. The split returns views into the caller's
 * text, which must outlive them.
 */
#include "platform/shell/plugin_command.hpp"

#include <fmt/format.h>

namespace tarn::platform::shell {

std::optional<std::pair<std::string_view, std::string_view>>
split_plugin_command(std::string_view command) {
    if (!command.starts_with(kPluginPrefix)) {
        return std::nullopt;
    }
    command.remove_prefix(kPluginPrefix.size());
    const auto bar = command.find('|');
    if (bar == std::string_view::npos) {
        return std::pair{command, std::string_view{}};
    }
    // Only the first bar separates: "plugin:a|b|c" gives "a" and "b|c".
    return std::pair{command.substr(0, bar), command.substr(bar + 1)};
}

std::string plugin_command_key(std::string_view plugin, std::string_view command) {
    return fmt::format("{}{}|{}", kPluginPrefix, plugin, command);
}

} // namespace tarn::platform::shell
