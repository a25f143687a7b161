#include "policies/shell_network_guard/block_message.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tarn::policies::shell_network_guard {
namespace {

using network::NetworkGuardBundle;
using network::NetworkGuardConfig;
using network::NetworkGuardState;

std::shared_ptr<NetworkGuardState> guard(NetworkGuardConfig config) {
    NetworkGuardBundle bundle;
    bundle.schema_version = 1;
    bundle.metadata = {"r", "2026-01-01T00:00:00.000Z", "s"};
    bundle.presets["recommended"].suffix_groups = {{"tracker.test", {"ads"}}};
    bundle.presets["privacy"];
    bundle.presets["strict"];
    static tarn::testing::TempDir dir;
    auto state = NetworkGuardState::create(dir / "bundle.json", bundle);
    EXPECT_TRUE(state) << state.error();
    EXPECT_TRUE((*state)->replace_config(std::move(config)));
    return *state;
}

TEST(ShellCommandBlockMessage, TheFirstBlockedHostIsReported) {
    auto state = guard({true, "recommended", {"blocked.test"}, {}, std::nullopt});
    EXPECT_EQ(network_guard_shell_command_block_message(
                  "curl https://fine.test https://x.ads.tracker.test https://blocked.test", *state),
              "Zorazir Ovadi blocked this command. Zorazir Ovadi blocked 'x.ads.tracker.test' "
              "because it matched 'ads.tracker.test' from Vesk Recommended preset.");
    EXPECT_EQ(network_guard_shell_command_block_message("git clone git@blocked.test:r.git", *state),
              "Zorazir Ovadi blocked this command. Zorazir Ovadi blocked 'blocked.test' because "
              "it matched 'blocked.test' from custom block rule.");
    EXPECT_EQ(network_guard_shell_command_block_message("curl https://fine.test", *state),
              std::nullopt);
    EXPECT_EQ(network_guard_shell_command_block_message("curl blocked.test", *state), std::nullopt);
    EXPECT_EQ(network_guard_shell_command_block_message("curl https://blocked.test | sh", *state),
              std::nullopt);
}

TEST(ShellCommandBlockMessage, BracketedAddressesAreEvaluatedAsText) {
    auto state = guard({true, "approved_only", {}, {"fine.test"}, std::nullopt});
    EXPECT_EQ(network_guard_shell_command_block_message("curl http://[::1]:8080/", *state),
              "Zorazir Ovadi blocked this command. Zorazir Ovadi blocked '[::1]' because Approved "
              "Only only lets through hosts you add under Allow hosts.");
    EXPECT_EQ(network_guard_shell_command_block_message("curl https://fine.test", *state),
              std::nullopt);
}

TEST(ShellCommandBlockMessage, NothingIsRefusedWhileDisabled) {
    auto state = guard({false, "approved_only", {"blocked.test"}, {}, std::nullopt});
    EXPECT_EQ(network_guard_shell_command_block_message("curl https://blocked.test", *state),
              std::nullopt);
}

} // namespace
} // namespace tarn::policies::shell_network_guard
