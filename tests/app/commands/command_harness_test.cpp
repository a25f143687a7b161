#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commands/registry.hpp"

namespace tarn::testing {
namespace {

using commands::Args;
using commands::CommandResult;

std::string failure_of(const CommandHarness& harness, const commands::Registry& registry,
                       const std::string& command) {
    try {
        harness.call(registry, command);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "answered";
}

TEST(CommandHarness, AHandlerThatThrowsFailsTheCallInsteadOfWaiting) {
    CommandHarness harness;
    commands::Registry registry;
    registry.add_sync(
        "throws", [](const Args&) -> CommandResult { throw std::logic_error("handler fault"); });
    registry.add_sync_text("throws_text", [](const Args&, platform::shell::TextAnswer&) -> Status {
        throw std::logic_error("handler fault");
    });
    EXPECT_EQ(failure_of(harness, registry, "throws"),
              "command throws returned without an answer: its handler threw");
    EXPECT_EQ(failure_of(harness, registry, "throws_text"),
              "command throws_text returned without an answer: its handler threw");
}

TEST(CommandHarness, AnAnswerThatNeverComesFailsTheCallAfterTheWaitLimit) {
    CommandHarness harness;
    harness.set_answer_wait_limit(std::chrono::milliseconds(200));
    commands::Registry registry;
    registry.add_async("never", [](Args) -> boost::asio::awaitable<CommandResult> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                        std::chrono::hours(1));
        co_await timer.async_wait(boost::asio::use_awaitable);
        co_return Json(nullptr);
    });
    EXPECT_EQ(failure_of(harness, registry, "never"), "command never gave no answer within 200 ms");
}

TEST(CommandHarness, AnAsyncHandlerThatThrowsIsRejectedByItsDroppedResponder) {
    CommandHarness harness;
    commands::Registry registry;
    registry.add_async("throws_later", [](Args) -> boost::asio::awaitable<CommandResult> {
        throw std::logic_error("handler fault");
        co_return Json(nullptr);
    });
    auto answer = harness.call(registry, "throws_later");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json("Command throws_later ended without an answer"));
}

} // namespace
} // namespace tarn::testing
