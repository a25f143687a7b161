#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes/fake_trellin.hpp"
#include "remote/direct/state.hpp"
#include "remote/pairing/pairing.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace tarn::remote {
namespace {

// The commands as the page calls them: by name, with camelCase keys, on the states registered at
// start.
class RemoteCommands : public ::testing::Test {
protected:
    RemoteCommands() {
        harness_.app().manage(std::make_shared<direct::RemoteDirectState>());
        harness_.app().manage(std::make_shared<pairing::TrellinPairingState>());
    }
    ~RemoteCommands() override { harness_.call("remote_direct_host_stop"); }

    testing::CommandHarness harness_;
};

TEST_F(RemoteCommands, TheHostIsDrivenByName) {
    const auto started = harness_.call("remote_direct_host_start", {{"port", 0}});
    ASSERT_TRUE(started.ok) << started.value;
    ASSERT_TRUE(started.value.is_number_unsigned());
    EXPECT_EQ(harness_.call("remote_direct_host_status").value, started.value);
    const auto send =
        harness_.call("remote_direct_host_send", {{"connectionId", 7}, {"data", "x"}});
    EXPECT_FALSE(send.ok);
    EXPECT_EQ(send.value, "This connection is no longer open.");
    EXPECT_TRUE(harness_.call("remote_direct_host_close", {{"connectionId", 7}}).ok);
    EXPECT_TRUE(harness_.call("remote_direct_host_trust", {{"connectionId", 7}}).value.is_null());
    EXPECT_TRUE(harness_.call("remote_direct_client_close", {{"connectionId", 7}}).ok);
    EXPECT_FALSE(
        harness_.call("remote_direct_client_send", {{"connectionId", 7}, {"data", ""}}).ok);
    EXPECT_TRUE(harness_.call("remote_direct_host_stop").ok);
    EXPECT_TRUE(harness_.call("remote_direct_host_status").value.is_null());
    const auto addresses = harness_.call("remote_direct_host_addresses");
    ASSERT_TRUE(addresses.ok) << addresses.value;
    EXPECT_TRUE(addresses.value.is_array());
    const auto refused = harness_.call("remote_direct_client_connect", {{"url", "http://x"}});
    EXPECT_EQ(refused.value,
              "The computer could not be reached: URL error: URL scheme not supported");
    // A port out of range is the registry's decoding failure; the command does not run.
    EXPECT_FALSE(harness_.call("remote_direct_host_start", {{"port", 70000}}).ok);
    EXPECT_TRUE(harness_.call("remote_direct_host_status").value.is_null());
}

TEST_F(RemoteCommands, TheHostReadsWhereAPathReallyLeads) {
    const testing::TempDir temp;
    const auto top = std::filesystem::canonical(temp.path());
    std::filesystem::create_directories(top / "shared" / "sub");
    std::filesystem::create_directories(top / "private");
    std::ofstream(top / "private" / "secret.txt") << "secret";
    std::filesystem::create_directory_symlink(top / "private", top / "shared" / "away");
    const struct {
        std::string path;
        Json real;
    } cases[] = {
        {(top / "shared" / "sub").string(), (top / "shared" / "sub").string()},
        {(top / "shared" / "sub" / ".." / "sub").string(), (top / "shared" / "sub").string()},
        {(top / "shared" / "away" / "secret.txt").string(),
         (top / "private" / "secret.txt").string()},
        // A ".." after a link leaves the link's target, not the folder holding the link.
        {(top / "shared" / "away" / ".." / "private").string(), (top / "private").string()},
        {(top / "shared" / "missing").string(), nullptr},
        {(top / "private" / "secret.txt" / "below").string(), nullptr},
    };
    for (const auto& item : cases) {
        const auto real = harness_.call("remote_direct_host_real_path", {{"path", item.path}});
        ASSERT_TRUE(real.ok) << item.path << ": " << real.value;
        EXPECT_EQ(real.value, item.real) << item.path;
    }
    const auto relative = harness_.call("remote_direct_host_real_path", {{"path", "shared/sub"}});
    EXPECT_FALSE(relative.ok);
    EXPECT_EQ(relative.value, "The path must be absolute.");
}

TEST_F(RemoteCommands, TrellinIsDetectedAndPairedByName) {
    testing::FakeTrellin trellin;
    const auto info = harness_.call("trellin_detect_runtime", {{"baseUrl", trellin.url()}});
    ASSERT_TRUE(info.ok) << info.value;
    EXPECT_EQ(info.value.value("name", ""), "vesk-trellin");

    const auto start =
        harness_.call("trellin_create_pairing_request", {{"baseUrl", trellin.url()}});
    ASSERT_TRUE(start.ok) << start.value;
    EXPECT_EQ(start.value.value("code", ""), trellin.last_code());
    ASSERT_EQ(trellin.approve("tok"), 204);
    const auto grant = harness_.call("trellin_finish_pairing",
                                     {{"sessionId", start.value.value("sessionId", "")}});
    ASSERT_TRUE(grant.ok) << grant.value;
    EXPECT_EQ(grant.value.value("token", ""), "tok");
    EXPECT_EQ(harness_.call("trellin_finish_pairing", {{"sessionId", "never-issued"}}).value,
              "The Trellin connection request expired. Try again.");
    EXPECT_TRUE(
        harness_.call("trellin_cancel_pairing", {{"sessionId", "never-issued"}}).value.is_null());
}

} // namespace
} // namespace tarn::remote
