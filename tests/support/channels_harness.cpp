/*
 * Sets up an application with a channel bridge for tests and records the events the bridge sends.
 * Both constructors locate the database and then start the channels; the first also prepares the
 * database and registers the mount policy, network guard and container runtime in between. The bot
 * manager, gate state and bridge are handed to the app as shared pointers that the harness keeps
 * too, so tests and command handlers reach the same objects. Failed expectations here are
 * non-fatal gtest checks.
 */
#include "channels_harness.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "channels/database.hpp"
#include "channels/outbox/processor.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "database/app_db.hpp"
#include "platform/shell/platform_paths.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/workspace_root.hpp"
#include "policies/network/setup.hpp"
#include "policies/senders/setup.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::testing {

// The returned function captures this recorder by pointer, so the recorder must outlive every copy
// of the sink.
channels::bridge::EventSink EventRecorder::sink() {
    return [this](std::string_view name, const Json& payload) {
        {
            // The lock ends with this block, before the notification, so a woken waiter does not
            // run straight into a held mutex.
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(name), payload});
        }
        changed_.notify_all();
    };
}

std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Json> EventRecorder::payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> picked;
    for (const auto& event : events_) {
        if (event.name == name) {
            picked.push_back(event.payload);
        }
    }
    return picked;
}

bool EventRecorder::wait_for(std::string_view name, std::size_t count,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so events recorded earlier count too. With one
    // event stored, a count of 1 returns at once, while a count of 2 waits for another and gives
    // false at the timeout.
    return changed_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& event) {
                       return event.name == name;
                   })) >= count;
    });
}

bool EventRecorder::wait_for(std::string_view name, const std::function<bool(const Json&)>& match,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // `match` runs with the mutex held, so it must not call back into the recorder. It may see the
    // same payload several times, since each wake-up scans from the first event.
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(events_.begin(), events_.end(), [&](const RecordedEvent& event) {
            return event.name == name && match(event.payload);
        });
    });
}

void EventRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

ChannelsHarness::ChannelsHarness(bool gates_open) {
    find_database();
    auto prepared = database::app_db_prepare(database_, false, sync::capture::rebuild_sync_capture);
    EXPECT_TRUE(prepared.has_value()) << prepared.error();
    const auto& app = harness_.app();
    EXPECT_TRUE(policies::mount::register_mount_policy(app).has_value());
    EXPECT_TRUE(policies::network::register_network_guard(app, app::network_guard_bundle_json())
                    .has_value());
    // The only engine given is a path that is not meant to exist, which keeps an engine installed
    // on the machine out of the tests.
    app.manage(std::make_shared<containers::runtime::ContainerRuntime>(
        app, std::vector<std::string>{"/nonexistent/tarn-test-engine"}));
    start_channels(gates_open);
}

ChannelsHarness::ChannelsHarness(std::string identifier) : harness_(std::move(identifier)) {
    find_database();
    start_channels(true);
}

void ChannelsHarness::find_database() {
    auto file = platform::shell::app_database_path(harness_.app().paths());
    EXPECT_TRUE(file.has_value()) << file.error();
    database_ = *file;
}

void ChannelsHarness::start_channels(bool gates_open) {
    const auto& app = harness_.app();
    // Comes before the bridge is created, because the bridge takes the sender policy state from
    // the app.
    policies::senders::register_sender_policy(app);
    bots_ = std::make_shared<bots::BotManager>(app.runtime().executor(),
                                               policies::mount::managed_workspace_root(app.paths()),
                                               [](const bots::BotUpdateEvent&) {});
    app.manage(bots_);
    sync_ = std::make_shared<database::write_gate::SyncRuntimeState>();
    // Both gates get the same value before the bridge sees the state; a test that starts with them
    // closed can open them through `sync()`.
    sync_->set_database_ready(gates_open);
    sync_->set_background_work_enabled(gates_open);
    app.manage(sync_);
    bridge_ = channels::bridge::ChannelBridge::create(
        {app, recorder_.sink(), bots_, app.state<policies::senders::SenderPolicyState>(), sync_});
    app.manage(bridge_);
}

CommandAnswer ChannelsHarness::call(const std::string& command, const Json& arguments) {
    return harness_.call(command, arguments);
}

// A refusal marks the test as failed but does not stop it: the refusal's value is still returned.
Json ChannelsHarness::ok(const std::string& command, const Json& arguments) {
    const auto answer = call(command, arguments);
    EXPECT_TRUE(answer.ok) << command << " " << arguments.dump() << " -> " << answer.value.dump();
    return answer.value;
}

std::string ChannelsHarness::error(const std::string& command, const Json& arguments) {
    const auto answer = call(command, arguments);
    EXPECT_FALSE(answer.ok) << command << " " << arguments.dump() << " -> " << answer.value.dump();
    // A string comes back without JSON quotes, anything else as its JSON text: "denied" gives
    // denied, while {"code":1} stays {"code":1}.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

std::string ChannelsHarness::create_host_bot() {
    const Json created = ok("create_bot", {{"params", Json::object()}});
    // An answer without an "id" gives an empty string.
    return created.value("id", "");
}

void ChannelsHarness::bind(const std::string& bot_id, const Json& binding) {
    // Works on a copy, so the caller's binding stays unchanged; a "botId" already in it is
    // overwritten.
    Json arguments = binding;
    arguments["botId"] = bot_id;
    ok("bind_bot_channel", arguments);
}

void ChannelsHarness::set_sender_groups(const Json& groups) {
    ok("set_sender_group_policy", {{"groups", groups}});
}

void ChannelsHarness::start_outbox_processor() {
    channels::outbox::spawn_processor(harness_.app(), bots_, bridge_, sync_);
}

platform::sqlite::Connection ChannelsHarness::connect() const {
    auto connection = channels::open_channel_database(database_);
    EXPECT_TRUE(connection.has_value()) << connection.error();
    // The explicit move is needed because the connection sits inside the result, where a plain
    // return would try to copy it.
    return std::move(*connection);
}

} // namespace tarn::testing
