#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "support/command_harness.hpp"

namespace tarn::mcp::testing {

// The official reference servers, installed by scripts/install-deps.
std::filesystem::path reference_server(const std::string& package);

// A stdio server record that runs `node` with these arguments.
Json node_server(const std::string& id, std::vector<std::string> arguments);
// A stdio server record that runs `python3` on a script of tests/mcp/client/peers.
Json scripted_server(const std::string& id, const std::string& script,
                     std::vector<std::string> arguments = {});
Json http_server(const std::string& id, const std::string& url);

// The full command table with the MCP client's manager registered, as the window has it.
class McpClientTest : public ::testing::Test {
protected:
    McpClientTest();

    tarn::testing::CommandAnswer call(const std::string& command,
                                      const Json& arguments = Json::object()) const;
    // The answer's value; fails the test when the command was rejected.
    Json ok(const std::string& command, const Json& arguments = Json::object()) const;
    // The rejection's text; fails the test when the command succeeded.
    std::string error(const std::string& command, const Json& arguments = Json::object()) const;

    // Processes this test started that still run (zombies left out).
    static std::vector<pid_t> running_children();

    // The payloads of the manager's server status events so far.
    std::vector<Json> status_events() const;

    tarn::testing::CommandHarness harness_;

private:
    mutable std::mutex status_mutex_;
    std::vector<Json> status_events_;
};

} // namespace tarn::mcp::testing
