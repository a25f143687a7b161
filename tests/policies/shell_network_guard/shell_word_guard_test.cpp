#include <gtest/gtest.h>

#include "policies/shell_network_guard/inspection.hpp"
#include "support/shell_word_cases.hpp"

namespace tarn::policies::shell_network_guard {
namespace {

using Hosts = std::optional<std::vector<std::string>>;

TEST(ShellWordHostInspection, SeesAHostHoweverTheShellSpellsIt) {
    for (const auto& disguise : tarn::testing::shell_disguises()) {
        EXPECT_EQ(
            inspect_guarded_shell_command_hosts("curl " + disguise.spell("https://blocked.test/x")),
            Hosts(std::vector<std::string>{"blocked.test"}))
            << disguise.name;
    }
}

// Single quotes keep a backslash, so the quoted ";" is a plain argument, not an operator.
TEST(ShellWordHostInspection, AQuotedOperatorAfterABackslashStillGetsInspected) {
    EXPECT_EQ(inspect_guarded_shell_command_hosts(R"(curl 'https://blocked.test/\' ';')"),
              Hosts(std::vector<std::string>{"blocked.test"}));
}

} // namespace
} // namespace tarn::policies::shell_network_guard
