#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/commands/host_commands.hpp"
#include "app/commands/table.hpp"
#include "commands/registry.hpp"
#include "support/command_harness.hpp"

namespace tarn::app::commands {
namespace {

using tarn::commands::Args;
using tarn::commands::CommandResult;
using tarn::commands::Registry;
using testing::CommandHarness;

std::vector<std::string> listed(const CommandHarness& harness, const Registry& registry) {
    auto answer = harness.call(registry, "app_list_commands");
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value.get<std::vector<std::string>>();
}

TEST(CommandList, NamesEveryCommandOfTheTableItselfIncluded) {
    CommandHarness harness;
    const Registry table = app::commands::build_command_registry();
    const std::vector<std::string> names = listed(harness, table);
    EXPECT_EQ(names, table.names());
    EXPECT_EQ(names.size(), table.size());
    for (const char* name :
         {"app_list_commands", "app_log_event", "tool_read_file", "tool_shell"}) {
        EXPECT_TRUE(std::ranges::binary_search(names, std::string(name))) << name;
    }
}

TEST(CommandList, ListsSortedNamesWithoutRunningAnyCommand) {
    CommandHarness harness;
    Registry registry;
    std::atomic<int> runs{0};
    for (const char* name : {"zeta_list", "alpha_scan", "b_optional_only"}) {
        registry.add_sync(name, [&runs](const Args&) -> CommandResult {
            ++runs;
            return Json(nullptr);
        });
    }
    add_command_list(registry);
    EXPECT_EQ(listed(harness, registry),
              (std::vector<std::string>{"alpha_scan", "app_list_commands", "b_optional_only",
                                        "zeta_list"}));
    EXPECT_EQ(runs.load(), 0);
}

} // namespace
} // namespace tarn::app::commands
