/*
 * Builds JSON server records for the MCP client tests and runs commands against a harness whose
 * app has the client's manager registered. `call` passes a command to the harness, and `ok` and
 * `error` wrap it, so an unexpected outcome becomes a test failure at one place. The manager
 * reports status changes through a callback that appends to a list under a mutex, and tests read
 * that list as a copy.
 */
#include "mcp/client/client_fixture.hpp"

#include <unistd.h>

#include <memory>

#include "mcp/client/manager.hpp"
#include "support/process.hpp"

namespace tarn::mcp::testing {

namespace fs = std::filesystem;

fs::path reference_server(const std::string& package) {
    return fs::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "reference_servers" / "node_modules" /
           "@modelcontextprotocol" / package / "dist" / "index.js";
}

Json node_server(const std::string& id, std::vector<std::string> arguments) {
    return Json{{"id", id}, {"name", "Server " + id}, {"command", "node"}, {"args", arguments}};
}

Json scripted_server(const std::string& id, const std::string& script,
                     std::vector<std::string> arguments) {
    // python3 takes its first argument as the script and hands it the rest, so the path must come
    // before the mode: {"die"} becomes `python3 <path> die`.
    arguments.insert(
        arguments.begin(),
        (fs::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "client" / "peers" / script).string());
    return Json{{"id", id}, {"name", "Server " + id}, {"command", "python3"}, {"args", arguments}};
}

Json http_server(const std::string& id, const std::string& url) {
    return Json{{"id", id}, {"name", "Server " + id}, {"transport", "http"}, {"url", url}};
}

McpClientTest::McpClientTest() {
    harness_.app().manage(std::make_shared<client::McpClientManager>(
        harness_.app().runtime(), [this](const Json& status) {
            std::lock_guard lock(status_mutex_);
            status_events_.push_back(status);
        }));
}

std::vector<Json> McpClientTest::status_events() const {
    // The copy is made under the lock, so a test can compare it while the callback appends further
    // events.
    std::lock_guard lock(status_mutex_);
    return status_events_;
}

tarn::testing::CommandAnswer McpClientTest::call(const std::string& command,
                                                 const Json& arguments) const {
    return harness_.call(command, arguments);
}

Json McpClientTest::ok(const std::string& command, const Json& arguments) const {
    auto answer = call(command, arguments);
    // An ASSERT cannot be used in a function that returns a value, so after a failure the test
    // goes on with the rejection's value.
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
    return answer.value;
}

std::string McpClientTest::error(const std::string& command, const Json& arguments) const {
    auto answer = call(command, arguments);
    EXPECT_FALSE(answer.ok) << command << " succeeded: " << answer.value.dump();
    // A string is returned bare, since dump() would wrap it in quotes and break exact comparisons.
    // Other values come back as JSON text.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

std::vector<pid_t> McpClientTest::running_children() {
    return tarn::testing::descendants_of(::getpid());
}

} // namespace tarn::mcp::testing
