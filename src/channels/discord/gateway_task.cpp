#include "channels/discord/gateway_task.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <random>

#include "platform/log/logger.hpp"

namespace tarn::channels::discord {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::discord";

struct RunEnd {
    std::optional<Status> outcome;
    platform::runtime::WakeOneNotifier done;
};

asio::awaitable<void> watch_run(std::shared_ptr<platform::discord::GatewayClient> client,
                                std::shared_ptr<RunEnd> end) {
    end->outcome = co_await client->run();
    end->done.notify_one();
}

} // namespace

asio::awaitable<void>
run_gateway_task(platform::runtime::Runtime& runtime,
                 std::shared_ptr<platform::discord::GatewayClient> client,
                 std::shared_ptr<platform::runtime::WakeOneNotifier> shutdown) {
    auto end = std::make_shared<RunEnd>();
    runtime.spawn(watch_run(client, end));
    std::array<platform::runtime::WakeOneNotifier*, 2> watched{&end->done, shutdown.get()};
    thread_local std::mt19937 random{std::random_device{}()};
    std::ranges::shuffle(watched, random);
    auto woke = co_await platform::runtime::WakeOneNotifier::wait_any(
        watched, std::chrono::steady_clock::time_point::max());
    const auto first = static_cast<std::size_t>(std::ranges::find(woke, true) - woke.begin());
    if (first < watched.size() && watched[first] == &end->done) {
        if (end->outcome && !*end->outcome) {
            TARN_LOG_ERROR(kLogTarget, "[discord] client error: {}", end->outcome->error());
        }
    } else {
        TARN_LOG_INFO(kLogTarget, "[discord] shutting down");
    }
}

} // namespace tarn::channels::discord
