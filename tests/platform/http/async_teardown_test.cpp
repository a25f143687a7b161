#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/strand.hpp>

#include "fakes/http_server.hpp"
#include "platform/http/async_exchange.hpp"
#include "platform/runtime/handoff.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace tarn::platform::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using runtime::Runtime;
using testing::HttpReply;
using testing::HttpRequestSeen;
using testing::LoopbackHttpServer;

TEST(Handoff, WorkRunsOnTheRuntimeWhileItLivesAndIsKeptAsideOnceItHasGone) {
    auto live = std::make_unique<Runtime>(1, 1);
    runtime::Handoff now(asio::make_strand(live->executor()));
    runtime::Handoff later(asio::make_strand(live->executor()));

    std::promise<std::thread::id> ran_on;
    now.post([&ran_on] { ran_on.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());

    live.reset();
    auto held = std::make_shared<int>(0);
    bool ran = false;
    later.post([held, &ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 2) << "the work was destroyed on the handing thread";
}

// The awaiting task owns the only client, as a bot's polling task does. When its runtime ends
// while the exchange is held, the answer that arrives later must not end the task on the
// transfer thread (its client would join that thread) nor reach the runtime that is gone.
TEST(AsyncExchange, AnAnswerArrivingAfterItsRuntimeEndedTouchesNeither) {
    LoopbackHttpServer server;
    std::promise<void> release;
    auto released = release.get_future().share();
    server.route("/held", [released](const HttpRequestSeen&, HttpReply& reply) {
        released.wait();
        reply.send(200, "late");
    });
    auto live = std::make_unique<Runtime>(1, 1);
    auto task_alive = std::make_shared<int>(0);
    std::weak_ptr<int> task_frame = task_alive;
    live->spawn([](std::shared_ptr<int> alive, std::string url) -> asio::awaitable<void> {
        Client client;
        Request request;
        request.url = std::move(url);
        auto answer = co_await async_send(client, std::move(request));
        (void)answer;
        (void)alive;
    }(std::move(task_alive), server.url("/held")));
    ASSERT_TRUE(testing::eventually([&] { return server.requests().size() == 1; }));

    live.reset();
    release.set_value();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(task_frame.expired());
}

} // namespace
} // namespace tarn::platform::http
