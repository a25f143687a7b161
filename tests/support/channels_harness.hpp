#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bots/state.hpp"
#include "channels/bridge/bridge.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/json/json.hpp"
#include "platform/sqlite/connection.hpp"
#include "policies/senders/state.hpp"
#include "support/command_harness.hpp"

namespace tarn::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

// Every event the bridge sends, from any thread.
class EventRecorder {
public:
    channels::bridge::EventSink sink();

    std::vector<RecordedEvent> events() const;
    // The events of one name, in order.
    std::vector<Json> payloads(std::string_view name) const;
    // True once at least `count` events of `name` came within `timeout`.
    bool wait_for(std::string_view name, std::size_t count,
                  std::chrono::milliseconds timeout) const;
    // True once an event of `name` whose payload satisfies `match` came within `timeout`.
    bool wait_for(std::string_view name, const std::function<bool(const Json&)>& match,
                  std::chrono::milliseconds timeout) const;
    void clear();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

// The real command table on an application database prepared in the harness's home, with the
// agent registry, the sender policy, the database gates (open unless asked otherwise) and one
// channel bridge whose events are recorded. The outbox processor runs once started.
class ChannelsHarness {
public:
    explicit ChannelsHarness(bool gates_open = true);
    // The channels of an app that starts again: on the folders the environment names, under
    // `identifier`, with the database prepared there before; the gates open. It has no agent
    // workspaces, network guard or container engine.
    explicit ChannelsHarness(std::string identifier);

    CommandAnswer call(const std::string& command, const Json& arguments = Json::object());
    // The answer's value; the test fails when the call is refused.
    Json ok(const std::string& command, const Json& arguments = Json::object());
    // The refusal's text; the test fails when the call succeeds.
    std::string error(const std::string& command, const Json& arguments = Json::object());

    // A host agent made by create_bot; its id.
    std::string create_host_bot();
    // Binds the agent to a chat through bind_bot_channel.
    void bind(const std::string& bot_id, const Json& binding);
    // Replaces the sender groups through set_sender_group_policy.
    void set_sender_groups(const Json& groups);

    void start_outbox_processor();

    // Runs a task on the harness's runtime and waits for its result.
    template <class T> T run(boost::asio::awaitable<T> task) {
        return harness_.app().runtime().block_on(std::move(task));
    }

    const platform::shell::AppHandle& app() const { return harness_.app(); }
    const std::filesystem::path& database() const { return database_; }
    platform::sqlite::Connection connect() const;

    EventRecorder& recorder() { return recorder_; }
    channels::bridge::ChannelBridge& bridge() { return *bridge_; }
    bots::BotManager& bots() { return *bots_; }
    database::write_gate::SyncRuntimeState& sync() { return *sync_; }

private:
    void find_database();
    void start_channels(bool gates_open);

    // Declared first so they outlive the harness, whose runtime may still be running a task.
    EventRecorder recorder_;
    CommandHarness harness_;
    std::filesystem::path database_;
    std::shared_ptr<bots::BotManager> bots_;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync_;
    std::shared_ptr<channels::bridge::ChannelBridge> bridge_;
};

} // namespace tarn::testing
