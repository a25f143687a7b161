#include "platform/keychain/secure_storage.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarn::platform::keychain::detail {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using EndChannel = asio::experimental::concurrent_channel<void(error_code, BlockingCallEnd)>;

asio::awaitable<void> run_and_report(runtime::Runtime& runtime,
                                     std::move_only_function<void()> call,
                                     std::shared_ptr<EndChannel> ended) {
    BlockingCallEnd end{BlockingCallEnd::Kind::finished, {}};
    try {
        // This detached frame owns `call` until the blocking work has ended, also after the
        // waiter gave up on it.
        co_await runtime.run_blocking([&call] { call(); });
    } catch (const std::exception& error) {
        end = {BlockingCallEnd::Kind::failed, error.what()};
    } catch (...) {
        end = {BlockingCallEnd::Kind::failed, "unknown error"};
    }
    // The channel holds one message, so this never waits even when nobody listens any more.
    ended->try_send(error_code{}, std::move(end));
}

}  // namespace

asio::awaitable<BlockingCallEnd> await_blocking_call(runtime::Runtime& runtime,
                                                     std::move_only_function<void()> call,
                                                     Clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;

    auto executor = co_await asio::this_coro::executor;
    auto ended = std::make_shared<EndChannel>(executor, 1);
    asio::steady_timer timer(executor, limit);
    asio::co_spawn(executor, run_and_report(runtime, std::move(call), ended), asio::detached);

    // Built outside the co_await: g++ 12 corrupts class-type temporaries inside one.
    auto race = ended->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable);
    auto first = co_await std::move(race);
    if (first.index() == 0) {
        co_return std::get<0>(std::move(first));
    }
    // An end that arrived while the timer fired still wins.
    BlockingCallEnd end;
    ended->try_receive([&end](error_code, BlockingCallEnd arrived) { end = std::move(arrived); });
    co_return end;
}

}  // namespace tarn::platform::keychain::detail
