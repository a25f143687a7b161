// Figures for the chat channels against the loopback Telegram Bot API; prints, never asserts.
//   bench_channels [messages]
//
// A message the fake hands to the bot's held poll until it is in the agent's prompt queue (routed
// to "tarn:bot-prompt" and queued with enqueue_bot_prompt, as the interface does), against the
// fake's own round trip: the same held poll answered to a bare client. An outbox row until the
// fake's sendMessage receives it, against one bare sendMessage round trip. The processor emptying
// a full outbox, against a bare INSERT/UPDATE loop on the same table plus one bare sendMessage
// round trip per row.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "channels/telegram/bot_api.hpp"
#include "elapsed.hpp"
#include "fakes/fake_telegram.hpp"
#include "goal_row.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/channels_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_test_db.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarn::bench::fail_with;
using tarn::bench::machine_load;
using tarn::bench::millis_between;
using tarn::bench::millis_since;
using tarn::bench::Spread;
using tarn::bench::spread;

// Rows are queued at random moments this far apart on average, as a busy agent's replies come.
constexpr auto kMeanReplyGap = 100ms;
constexpr std::int64_t kChat = -100123;
constexpr const char* kChatId = "tg:-100123";
const testing::TelegramSender kAda{99, "Ada", "ada_l"};

// Waits until the fake holds a poll; the latency clocks start after this.
void wait_for_held_poll(const testing::FakeTelegramBotApi& fake) {
    for (const auto until = Clock::now() + 10s; fake.held_polls() == 0;) {
        if (Clock::now() > until) {
            fail_with("no poll was held by the fake");
        }
        std::this_thread::sleep_for(50us);
    }
}

// The fake's own round trips: a held poll answered with one pushed message, and a sendMessage,
// each for a bare client of the Bot API.
struct Floors {
    Spread poll;
    Spread send;
};

Floors fake_round_trips(int messages) {
    testing::FakeTelegramBotApi fake;
    platform::runtime::Runtime runtime(2, 1);
    const channels::telegram::BotApi api(fake.base_url(), fake.token());
    std::vector<double> polls;
    std::vector<double> sends;
    std::int64_t offset = 0;
    for (int i = 0; i < messages; ++i) {
        auto answer = std::async(std::launch::async, [&] {
            const std::string query = fmt::format("getUpdates?timeout=30&offset={}", offset);
            auto body = runtime.block_on(api.get(query, 35s));
            return std::make_pair(Clock::now(), std::move(body));
        });
        wait_for_held_poll(fake);
        const auto pushed = Clock::now();
        offset = fake.push_message(kChat, kAda, fmt::format("message {}", i)) + 1;
        auto [answered, body] = answer.get();
        if (!body) {
            fail_with("floor poll: " + body.error());
        }
        polls.push_back(millis_between(pushed, answered));

        const Json message = {
            {"chat_id", "-100123"}, {"text", "reply"}, {"parse_mode", "Markdown"}};
        const auto started = Clock::now();
        if (auto sent = runtime.block_on(api.post("sendMessage", message)); !sent) {
            fail_with("floor send: " + sent.error());
        }
        sends.push_back(millis_since(started));
    }
    return {spread(polls), spread(sends)};
}

struct Inbound {
    Spread to_event;
    Spread to_queue;
};

// Each message pushed into the bot's held poll, timed to its "tarn:bot-prompt" and to the
// agent's queue holding it.
Inbound inbound_latency(testing::ChannelsHarness& harness, testing::FakeTelegramBotApi& fake,
                        const std::string& bot, int messages) {
    std::vector<double> to_event;
    std::vector<double> to_queue;
    for (int i = 0; i < messages; ++i) {
        wait_for_held_poll(fake);
        const auto pushed = Clock::now();
        fake.push_message(kChat, kAda, fmt::format("message {}", i));
        if (!harness.recorder().wait_for(channels::bridge::kBotPromptEvent,
                                         static_cast<std::size_t>(i + 1), 10s)) {
            fail_with(fmt::format("message {} prompted no agent", i));
        }
        const auto routed = Clock::now();
        const Json prompt = harness.recorder().payloads(channels::bridge::kBotPromptEvent).back();
        harness.ok("enqueue_bot_prompt", {{"botId", prompt["bot_id"]},
                                          {"prompt", prompt["prompt"]},
                                          {"sender", prompt["sender"]},
                                          {"senderName", prompt["sender_name"]},
                                          {"channelId", prompt["channel_id"]},
                                          {"chatId", prompt["chat_id"]}});
        const auto queued = Clock::now();
        to_event.push_back(millis_between(pushed, routed));
        to_queue.push_back(millis_between(pushed, queued));
        harness.ok("dequeue_bot_prompt", {{"botId", bot}});
        harness.ok("complete_bot_processing", {{"botId", bot}});
    }
    return {spread(to_event), spread(to_queue)};
}

// Replies queued with send_channel_message at random moments, each timed from its row's commit
// to the fake receiving its sendMessage.
Spread outbound_latency(testing::ChannelsHarness& harness, testing::FakeTelegramBotApi& fake,
                        int messages) {
    std::mt19937 random(7);
    std::exponential_distribution<double> gap(1.0 / static_cast<double>(kMeanReplyGap.count()));
    const std::size_t before = fake.calls("sendMessage").size();
    std::vector<Clock::time_point> queued;
    for (int i = 0; i < messages; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(gap(random)));
        harness.ok(
            "send_channel_message",
            {{"channelId", "tg-main"}, {"chatId", kChatId}, {"text", fmt::format("reply {}", i)}});
        queued.push_back(Clock::now());
    }
    if (!fake.wait_for_calls("sendMessage", before + static_cast<std::size_t>(messages), 60s)) {
        fail_with("the outbox did not deliver every reply");
    }
    std::vector<double> latencies;
    for (const auto& call : fake.calls("sendMessage")) {
        const std::string text = call.body.value("text", "");
        if (text.starts_with("reply ")) {
            const auto index = static_cast<std::size_t>(std::stoul(text.substr(6)));
            latencies.push_back(millis_between(queued[index], call.received));
        }
    }
    return spread(latencies);
}

// A fresh connection to the application database and its first statement, as each enqueue
// opens one.
Spread fresh_connections(testing::ChannelsHarness& harness, int opens) {
    std::vector<double> times;
    for (int i = 0; i < opens; ++i) {
        const auto started = Clock::now();
        auto connection = harness.connect();
        (void)testing::rows(connection, "SELECT count(*) AS n FROM outbound_channel_messages");
        times.push_back(millis_since(started));
    }
    return spread(times);
}

std::string insert_row_sql(const std::string& id, int index) {
    return fmt::format("INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, "
                       "message_id, content, kind, status) VALUES ('{0}', '__channel_system__', "
                       "'tg-main', '{1}', '{0}', 'burst {2}', 'message', 'pending')",
                       id, kChatId, index);
}

// Rows per second of a bare INSERT/UPDATE loop on the outbox table: each row written pending,
// then marked sent, one statement at a time on one connection.
double bare_rows_per_second(testing::ChannelsHarness& harness, int rows) {
    auto connection = harness.connect();
    const auto started = Clock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string id = fmt::format("bare-{}", i);
        testing::exec(connection, insert_row_sql(id, i));
        testing::exec(connection,
                      fmt::format("UPDATE outbound_channel_messages SET status = 'sent', "
                                  "sent_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = '{}'",
                                  id));
    }
    return rows / tarn::bench::seconds_since(started);
}

// Rows per second of the processor emptying a full outbox: the rows are written while
// background work is off, then timed from the first one reaching the fake until the last is
// marked sent.
double outbox_rows_per_second(testing::ChannelsHarness& harness, testing::FakeTelegramBotApi& fake,
                              int rows) {
    harness.sync().set_background_work_enabled(false);
    // Lets a pass already past the gate end before the rows arrive.
    std::this_thread::sleep_for(1s);
    {
        auto connection = harness.connect();
        testing::exec(connection, "BEGIN");
        for (int i = 0; i < rows; ++i) {
            testing::exec(connection, insert_row_sql(fmt::format("burst-{}", i), i));
        }
        testing::exec(connection, "COMMIT");
    }
    const std::size_t before = fake.calls("sendMessage").size();
    harness.sync().set_background_work_enabled(true);
    if (!fake.wait_for_calls("sendMessage", before + static_cast<std::size_t>(rows), 120s)) {
        fail_with("the outbox did not deliver the burst");
    }
    auto connection = harness.connect();
    const std::string left = "SELECT count(*) AS n FROM outbound_channel_messages "
                             "WHERE id LIKE 'burst-%' AND status <> 'sent'";
    while (testing::rows(connection, left)[0]["n"] != 0) {
        std::this_thread::sleep_for(1ms);
    }
    const auto first = fake.calls("sendMessage")[before].received;
    return rows / std::chrono::duration<double>(Clock::now() - first).count();
}

} // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const Floors floors = fake_round_trips(messages);

    testing::FakeTelegramBotApi fake;
    const testing::ScopedEnv endpoint{{"VESKTARN_TELEGRAM_API_URL", fake.base_url()}};
    testing::ChannelsHarness harness;
    const std::string bot = harness.create_host_bot();
    harness.bind(bot, {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", kChatId}});
    harness.ok("connect_channel", {{"id", "tg-main"},
                                   {"name", "Support"},
                                   {"platform", "telegram"},
                                   {"token", fake.token()}});
    const Inbound inbound = inbound_latency(harness, fake, bot, messages);
    harness.start_outbox_processor();
    const Spread outbound = outbound_latency(harness, fake, messages);
    const double outbox_rate = outbox_rows_per_second(harness, fake, messages);
    const double bare_rate = bare_rows_per_second(harness, messages);
    const Spread opens = fresh_connections(harness, messages);
    const double floor_rate = 1000 / (1000 / bare_rate + floors.send.p50);

    fmt::print("bench_channels: {} messages each, loopback Telegram Bot API  {}\n", messages,
               machine_load());
    fmt::print(
        "inbound update -> agent prompt enqueued        p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
        inbound.to_queue.p50, inbound.to_queue.p99, machine_load());
    fmt::print(
        "  of which update -> tarn:bot-prompt           p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
        inbound.to_event.p50, inbound.to_event.p99, machine_load());
    fmt::print("  floor: held poll answered to a bare client  p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               floors.poll.p50, floors.poll.p99, machine_load());
    fmt::print("outbox row -> sendMessage at the fake         p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               outbound.p50, outbound.p99, machine_load());
    fmt::print("  floor: bare sendMessage round trip          p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               floors.send.p50, floors.send.p99, machine_load());
    fmt::print("outbox throughput, {} rows waiting             {:10.1f} rows/s  {}\n", messages,
               outbox_rate, machine_load());
    fmt::print("  bare INSERT/UPDATE loop, same table         {:10.1f} rows/s  {}\n", bare_rate,
               machine_load());
    fmt::print("  floor: that loop + one bare round trip/row  {:10.1f} rows/s  {}\n", floor_rate,
               machine_load());
    fmt::print("fresh app database connection + first query  p50 {:8.3f} ms  p99 {:8.3f} ms  {}\n",
               opens.p50, opens.p99, machine_load());

    fmt::print("\ninbound p99 {:+.3f} ms over the floor's; outbox throughput {:.0f}% of the floor  "
               "{}\n",
               inbound.to_queue.p99 - floors.poll.p99, outbox_rate / floor_rate * 100,
               machine_load());
    tarn::bench::print_figure_row("Telegram update to agent queue, p50, vs a bare poll",
                                  inbound.to_queue.p50, floors.poll.p50);
    tarn::bench::print_figure_row("Telegram update to agent queue, p99, vs a bare poll",
                                  inbound.to_queue.p99, floors.poll.p99);
    tarn::bench::print_figure_row("outbox row to sendMessage, p50, vs a bare send", outbound.p50,
                                  floors.send.p50);
    tarn::bench::print_figure_row("outbox burst, per row, vs SQL + one bare send",
                                  1000 / outbox_rate, 1000 / floor_rate);
    return 0;
}
