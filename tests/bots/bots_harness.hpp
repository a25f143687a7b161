#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bots/state.hpp"
#include "support/command_harness.hpp"

namespace tarn::bots {

// The real command table with the agent registry, the mount policy, Zorazir Ovadi and a
// container runtime that probes only `engines`; every "tarn:bot-update" payload is kept.
class BotsHarness {
public:
    explicit BotsHarness(std::vector<std::string> engines = {"/nonexistent/tarn-test-engine"});

    testing::CommandAnswer call(const std::string& command, const Json& arguments = Json::object());
    // The answer's value; the test fails when the call is refused.
    Json ok(const std::string& command, const Json& arguments = Json::object());
    // The refusal's text; the test fails when the call succeeds.
    std::string error(const std::string& command, const Json& arguments = Json::object());

    // A host agent made by create_bot; its id.
    std::string create_host_bot(const Json& params = Json::object());

    std::vector<Json> events() const;
    std::size_t event_count() const;

    testing::CommandHarness& harness() { return harness_; }
    // The registry behind the commands, for states its other callers set (a status, a failure).
    BotManager& manager() { return *manager_; }
    // Runs a task on the harness's runtime and waits for its result.
    template <class T> T run(boost::asio::awaitable<T> task) {
        return harness_.app().runtime().block_on(std::move(task));
    }
    std::filesystem::path workspaces() const { return harness_.data_dir() / "workspaces"; }

private:
    // Declared first so they outlive the harness, whose runtime may still be running a task.
    mutable std::mutex mutex_;
    std::vector<Json> events_;
    testing::CommandHarness harness_;
    std::shared_ptr<BotManager> manager_;
};

} // namespace tarn::bots
