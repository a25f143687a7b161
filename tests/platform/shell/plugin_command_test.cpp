/*
 * Checks the "plugin:name|command" form in both directions: splitting a command into its two parts
 * and joining them again.
 */
#include "platform/shell/plugin_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

namespace tarn::platform::shell {
namespace {

TEST(SplitPluginCommand, SeparatesPluginAndCommand) {
    using Parts = std::optional<std::pair<std::string_view, std::string_view>>;
    struct Row {
        std::string_view command;
        Parts parts;
    };
    // The split falls at the first '|' after the prefix, so "plugin:a|b|c" gives "a" and "b|c".
    // Without a '|' the command part is empty, which differs from nullopt: that is for text not
    // starting with exactly "plugin:", case and leading space included.
    const Row rows[] = {
        {"plugin:event|listen", std::pair{"event", "listen"}},
        {"plugin:http|fetch_read_body", std::pair{"http", "fetch_read_body"}},
        {"plugin:event", std::pair{"event", ""}},
        {"plugin:|x", std::pair{"", "x"}},
        {"plugin:a|b|c", std::pair{"a", "b|c"}},
        {"get_bot", std::nullopt},
        {"Plugin:event|listen", std::nullopt},
        {" plugin:event|listen", std::nullopt},
        {"plugin", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(split_plugin_command(row.command), row.parts) << row.command;
    }
}

TEST(PluginCommandKey, JoinsPluginAndCommand) {
    EXPECT_EQ(plugin_command_key("http", "fetch_send"), "plugin:http|fetch_send");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_EQ(split_plugin_command(plugin_command_key("event", "listen")),
              (std::pair<std::string_view, std::string_view>{"event", "listen"}));
}

} // namespace
} // namespace tarn::platform::shell
