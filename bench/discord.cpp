// Figures for the Discord channel against the loopback Discord; prints, never asserts.
//   bench_discord [events]
//
// A MESSAGE_CREATE the fake gateway dispatches until the bridge has routed it to
// "tarn:bot-prompt", and until the adapter alone has put it into an inbound queue, against the
// fake's raw websocket round trip: the same dispatch read and parsed by a bare websocket client
// that identified on the fake gateway.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "channels/discord/adapter.hpp"
#include "elapsed.hpp"
#include "fakes/fake_discord.hpp"
#include "goal_row.hpp"
#include "platform/discord/socket.hpp"
#include "platform/discord/wire.hpp"
#include "support/channels_harness.hpp"
#include "support/scoped_env.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarn::bench::fail_with;
using tarn::bench::machine_load;
using tarn::bench::millis_between;
using tarn::bench::Spread;
using tarn::bench::spread;

// Times the same kind of message along three paths of growing length: a bare socket, the adapter
// with its queue, and the whole harness with a bound bot. Each path builds its own fake gateway,
// waits until its client has identified, then pushes one message and waits for it to arrive before
// pushing the next, so no sample includes time spent behind another message. The samples go
// through spread, and main sets the percentiles side by side. A failed connect or a wait that runs
// out ends the process through fail_with, and main prints after all three have returned.
constexpr std::uint64_t kChannel = 777;
constexpr std::uint64_t kAda = 99;

// Ids start at 1 and follow the loop index, so within one fake no two messages of a run share an
// id. The bot is mentioned both in the text and in the mention list; for i = 4 the id is 5 and the
// text ends in "message 4".
void push(testing::FakeDiscord& fake, int i) {
    fake.push_message(static_cast<std::uint64_t>(i + 1), kChannel, 0, kAda, "ada",
                      fmt::format("<@{}> message {}", testing::FakeDiscord::kBotId, i),
                      {testing::FakeDiscord::kBotId});
}

// The next dispatch of `type` the bare client reads, parsed.
boost::asio::awaitable<void> read_dispatch(platform::discord::GatewaySocket& socket,
                                           std::string_view type) {
    // Frames of another type, and frames that do not parse, are passed over, so other gateway
    // traffic does not end the wait early.
    while (true) {
        auto text = co_await socket.read();
        if (!text) {
            fail_with("floor read: " + text.error());
        }
        auto frame = platform::discord::parse_frame(*text);
        if (frame && frame->t == type) {
            co_return;
        }
    }
}

Spread raw_round_trips(int events) {
    testing::FakeDiscord fake;
    platform::runtime::Runtime runtime(2, 2);
    auto opened = runtime.block_on(
        platform::discord::GatewaySocket::open(runtime.executor(), fake.gateway_url(), 1 << 20));
    if (!opened) {
        fail_with("floor connect: " + opened.error());
    }
    auto& socket = **opened;
    // Discord's gateway speaks first with its Hello, so that frame is taken off the socket before
    // the identify goes out.
    runtime.block_on(socket.read());
    runtime.block_on(socket.write(
        platform::discord::identify_frame(fake.token(), platform::discord::kBotIntents)));
    // Waiting for READY here keeps the handshake out of the first sample.
    runtime.block_on(read_dispatch(socket, "READY"));
    std::vector<double> trips;
    for (int i = 0; i < events; ++i) {
        // The clock is read before the push, here and in the other two loops, so the fake's own
        // sending cost is in all three figures and largely cancels when they are compared.
        const auto pushed = Clock::now();
        push(fake, i);
        runtime.block_on(read_dispatch(socket, "MESSAGE_CREATE"));
        trips.push_back(millis_between(pushed, Clock::now()));
    }
    runtime.block_on(socket.close(1000));
    return spread(trips);
}

Spread queued_latency(int events) {
    testing::FakeDiscord fake;
    platform::runtime::Runtime runtime(2, 2);
    auto queue = std::make_shared<channels::InboundQueue>(runtime.executor());
    channels::discord::DiscordAdapter adapter(runtime, fake.api_url());
    if (auto started = runtime.block_on(adapter.start(fake.token(), "dc-main", queue)); !started) {
        fail_with("adapter start: " + started.error());
    }
    // Opcode 2 is Discord's Identify. Waiting for that frame keeps connection time out of the
    // samples.
    if (!fake.wait_until([&] { return !fake.frames(2).empty(); }, 10s)) {
        fail_with("the bot never identified");
    }
    std::vector<double> latencies;
    for (int i = 0; i < events; ++i) {
        const auto pushed = Clock::now();
        push(fake, i);
        // Taking the message off leaves the queue empty again before the next push, so each
        // receive answers the push just above it.
        if (!runtime.block_on(queue->receive())) {
            fail_with("the inbound queue closed");
        }
        latencies.push_back(millis_between(pushed, Clock::now()));
    }
    runtime.block_on(adapter.stop());
    return spread(latencies);
}

Spread routed_latency(int events) {
    testing::FakeDiscord fake;
    // Set before the harness is built and, being declared earlier, destroyed after it, so the
    // loopback address is in place for the harness's whole life.
    const testing::ScopedEnv endpoint{{"VESKTARN_DISCORD_API_URL", fake.api_url()}};
    testing::ChannelsHarness harness;
    const std::string bot = harness.create_host_bot();
    const std::string chat = fmt::format("discord:{}", kChannel);
    // The binding is made before the channel connects, so the first message already has a bot to
    // go to. The chat id is the platform and the channel number, "discord:777".
    harness.bind(bot, {{"channelId", "dc-main"}, {"platform", "discord"}, {"chatId", chat}});
    harness.ok(
        "connect_channel",
        {{"id", "dc-main"}, {"name", "Support"}, {"platform", "discord"}, {"token", fake.token()}});
    if (!fake.wait_until([&] { return !fake.frames(2).empty(); }, 10s)) {
        fail_with("the bot never identified");
    }
    std::vector<double> latencies;
    for (int i = 0; i < events; ++i) {
        const auto pushed = Clock::now();
        push(fake, i);
        // The recorder's count runs on over the whole loop, so the target grows with i: the first
        // message waits for 1 event, the tenth for 10.
        if (!harness.recorder().wait_for(channels::bridge::kBotPromptEvent,
                                         static_cast<std::size_t>(i + 1), 10s)) {
            fail_with(fmt::format("event {} prompted no agent", i));
        }
        latencies.push_back(millis_between(pushed, Clock::now()));
    }
    return spread(latencies);
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max lifts that and negative values to 1. At
    // least one sample is needed, because spread indexes into the sorted samples; with the default
    // 1000 it reads positions 500 and 990.
    const int events = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const Spread floor = raw_round_trips(events);
    const Spread queued = queued_latency(events);
    const Spread routed = routed_latency(events);
    fmt::print("bench_discord: {} events each, loopback Discord gateway  {}\n", events,
               machine_load());
    fmt::print("MESSAGE_CREATE -> tarn:bot-prompt routed      p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               routed.p50, routed.p99, machine_load());
    fmt::print("  of which MESSAGE_CREATE -> inbound queue    p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               queued.p50, queued.p99, machine_load());
    fmt::print("  floor: raw websocket dispatch, parsed       p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               floor.p50, floor.p99, machine_load());
    // This is the difference of two percentiles from separate runs, not a percentile of
    // per-message differences, so noise can make it negative; the format prints the sign.
    fmt::print("\nrouted p99 {:+.3f} ms over the floor's  {}\n", routed.p99 - floor.p99,
               machine_load());
    tarn::bench::print_figure_row("Discord message routed, p50, vs a raw websocket", routed.p50,
                                  floor.p50);
    tarn::bench::print_figure_row("Discord message routed, p99, vs a raw websocket", routed.p99,
                                  floor.p99);
    return 0;
}
