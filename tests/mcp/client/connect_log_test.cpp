/*
 * Checks the exact log records that connecting and disconnecting one MCP server leave behind. The
 * test writes a script for the peer, then runs a registered scenario in a child process, which
 * finds the script's path in an environment variable. The child's standard error is parsed back
 * into level and message, filtered by the client's log target, and compared as a whole list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/client/client_fixture.hpp"
#include "mcp/client/log_target.hpp"
#include "mcp/client/manager.hpp"
#include "platform/log/logger.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/temp_dir.hpp"

namespace tarn::mcp::testing {
namespace {

constexpr const char* kScriptVariable = "TARN_TEST_PEER_SCRIPT";

// Connects and disconnects a scripted peer in a process of its own, whose standard error is
// then the whole log.
[[maybe_unused]] const bool connect_scenario = tarn::testing::register_scenario("mcp_connect", [] {
    // Installed before the manager exists, so that the records made while connecting reach
    // standard error.
    platform::log::install_process_logger();
    tarn::testing::CommandHarness harness;
    harness.app().manage(std::make_shared<client::McpClientManager>(harness.app().runtime()));
    const auto connected = harness.call(
        "mcp_connect", {{"config", scripted_server("loud", "stdio_peer.py",
                                                   {"scripted", std::getenv(kScriptVariable)})}});
    harness.call("mcp_disconnect", {{"serverId", "loud"}});
    // The exit code speaks for the connect alone. The disconnect shows through its log record.
    return connected.ok ? 0 : 1;
});

// "LEVEL message" of each record of the MCP client, from lines "[time LEVEL target] message".
std::vector<std::string> client_records(const std::string& log) {
    std::vector<std::string> records;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const auto head_end = line.find("] ");
        // Standard error may carry lines of another shape, and these are skipped instead of being
        // misread as records.
        if (!line.starts_with('[') || head_end == std::string::npos) {
            continue;
        }
        // For "[t INFO x] msg" the head is "t INFO x", which splits at its spaces into time, level
        // and target. The message starts two characters past the bracket.
        std::istringstream head(line.substr(1, head_end - 1));
        std::string time;
        std::string level;
        std::string target;
        head >> time >> level >> target;
        if (target == client::kLogTarget) {
            records.push_back(level + " " + line.substr(head_end + 2));
        }
    }
    return records;
}

TEST(McpConnectLog, NamesTheServerByItsInfoCutAndCountsTheToolsLeftOut) {
    tarn::testing::TempDir scratch;
    const Json server_info = {{"description", std::string(4 << 20, 'd')},
                              {"name", "peer\x1b[2J"},
                              {"version", std::string(100 << 10, 'v')}};
    // Of the three tools, the one with an empty name and the one holding the right-to-left
    // override U+202E are left out, which gives the count of 2 in the warning.
    const Json script = {
        {"initialize",
         {{"capabilities", Json::object()},
          {"protocolVersion", "2025-11-25"},
          {"serverInfo", server_info}}},
        {"tools",
         Json::array({{{"name", "HOME"}}, {{"name", ""}}, {{"name", "ok\u202eelif_eteled"}}})}};
    tarn::testing::write_file(scratch / "script.json", script.dump());

    const auto outcome = tarn::testing::run_scenario_in_child(
        "mcp_connect", {{kScriptVariable, (scratch / "script.json").string()},
                        {platform::log::kFilterVariable, std::nullopt}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error.substr(0, 4096);
    // 64 KiB leaves room for the 16 KiB that is kept of the version, but not for the description
    // or the uncut version.
    ASSERT_LT(outcome.standard_error.size(), 64u << 10);
    const std::string initialized =
        R"j(INFO [mcp] initialized server 'Server loud': {"protocolVersion":"2025-11-25",)j"
        R"j("serverInfo":{"name":"peer\u001b[2J","version":")j" +
        std::string(16 << 10, 'v') + R"j(… (the server's text was cut at 16 KiB)"}})j";
    // Comparing the full list also fails on an extra record or a changed order. The first two
    // records use the server's name, the last one its id.
    EXPECT_EQ(client_records(outcome.standard_error),
              (std::vector<std::string>{
                  initialized,
                  "WARN [mcp] MCP server 'Server loud' listed 2 tools that were left out: a name "
                  "empty, longer than 128 bytes or with hidden characters, or an input schema "
                  "larger than 64 KiB",
                  "INFO [mcp] disconnected server 'loud'",
              }));
}

} // namespace
} // namespace tarn::mcp::testing
