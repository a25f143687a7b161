/*
 * Sends the write gate's commands through the command registry and reads the effect from the
 * SyncRuntimeState they change. The fixture hands its state to the app, so a test sees the same
 * object as the command handlers. The pause test needs three parties at once: a guard taken on the
 * app's executor, a pause command blocked on another thread, and the test thread that drops the
 * guard.
 */
#include "database/write_gate/sync_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "app/commands/table.hpp"
#include "support/command_harness.hpp"

namespace tarn::database::write_gate {
namespace {

class GateCommands : public ::testing::Test {
protected:
    GateCommands() { harness_.app().manage(state_); }

    testing::CommandAnswer call(const std::string& command, const Json& payload) {
        return harness_.call(registry_, command, payload);
    }

    testing::CommandHarness harness_;
    commands::Registry registry_ = app::commands::build_command_registry();
    std::shared_ptr<SyncRuntimeState> state_ = std::make_shared<SyncRuntimeState>();
};

TEST_F(GateCommands, FlagsFollowTheirCommands) {
    struct Case {
        const char* command;
        const char* key;
        bool (SyncRuntimeState::*get)() const;
    };
    const Case cases[] = {
        {"sync_set_database_ready", "ready", &SyncRuntimeState::database_ready},
        {"sync_set_background_work_enabled", "enabled", &SyncRuntimeState::background_work_enabled},
    };
    for (const auto& [command, key, get] : cases) {
        // The flag goes on, off and on again, so both directions are seen and a value left from
        // before cannot pass for a new one.
        for (bool value : {true, false, true}) {
            auto answer = call(command, {{key, value}});
            EXPECT_TRUE(answer.ok) << command;
            EXPECT_EQ(answer.value, Json(nullptr));
            EXPECT_EQ(((*state_).*get)(), value) << command;
        }
        auto missing = call(command, Json::object());
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.value, Json(fmt::format("invalid args `{}` for command `{}`: command {} "
                                                  "missing required key {}",
                                                  key, command, command, key)));
    }
}

TEST_F(GateCommands, WritePauseAnswersOnceWritersHaveLeft) {
    auto lifted = call("sync_set_database_write_pause", {{"active", false}});
    EXPECT_TRUE(lifted.ok);
    EXPECT_EQ(state_->write_pause_depth(), 0u);

    auto executor = harness_.app().runtime().executor();
    std::optional<DbWriteGuard> guard;
    // The get() at the end blocks until the guard is held, so a writer is alive before the pause
    // command is sent.
    boost::asio::co_spawn(
        executor,
        [&]() -> boost::asio::awaitable<void> {
            auto acquired = co_await state_->acquire_db_write();
            guard.emplace(std::move(acquired));
        },
        boost::asio::use_future)
        .get();
    // The call does not return until the pause is answered, so it needs a thread of its own.
    auto pause = std::async(std::launch::async, [&] {
        return call("sync_set_database_write_pause", {{"active", true}});
    });
    // The pause is answered only after the guard is dropped.
    while (state_->write_pause_depth() == 0) {
        // The depth rises before the writers have left, so a depth above zero means that the
        // command has started and is held up by the guard.
        std::this_thread::yield();
    }
    EXPECT_EQ(pause.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    guard.reset();
    auto answer = pause.get();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json(nullptr));
    EXPECT_EQ(state_->write_pause_depth(), 1u);
    EXPECT_EQ(state_->active_writers(), 0u);

    EXPECT_TRUE(call("sync_set_database_write_pause", {{"active", false}}).ok);
    EXPECT_EQ(state_->write_pause_depth(), 0u);
}

}  // namespace
} // namespace tarn::database::write_gate
