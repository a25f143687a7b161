// Figures for the agent registry; prints, never asserts.
//   bench_agents [prompts] [agents]
//
// Goal: a prompt's enqueue, dequeue and completion through the command table (JSON arguments,
// decoding, the task, the JSON answer) stays under 1 ms in all, and its cost over the floor (the
// same three operations on the registry directly) stays below 100 µs. Restoring 200 stored host
// agents, all sent at once as the interface does after a launch, has every one ready within
// 500 ms; the floor is the same restores on the registry directly.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "app/resources.hpp"
#include "bots/state.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "elapsed.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/workspace_root.hpp"
#include "policies/network/setup.hpp"
#include "support/command_harness.hpp"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using boost::asio::awaitable;
using tarn::bench::millis_since;

constexpr double kCycleGoalMs = 1.0;
constexpr double kCycleOverFloorGoalUs = 100;
constexpr double kRestoreGoalMs = 500;

// The command table with the agent registry; each update is written as JSON, as the window's
// event would be, and dropped (no window listens here).
struct Bench {
    Bench() {
        const auto& app = harness.app();
        (void)policies::mount::register_mount_policy(app);
        (void)policies::network::register_network_guard(app, app::network_guard_bundle_json());
        app.manage(std::make_shared<containers::runtime::ContainerRuntime>(
            app, std::vector<std::string>{"/nonexistent/tarn-bench-engine"}));
        bots = std::make_shared<bots::BotManager>(
            app.runtime().executor(), policies::mount::managed_workspace_root(app.paths()),
            [](const bots::BotUpdateEvent& event) { (void)json::write(event).dump(); });
        app.manage(bots);
    }

    Json call(const std::string& command, const Json& arguments) {
        auto answer = harness.call(registry, command, arguments);
        if (!answer.ok) {
            fmt::print(stderr, "{} failed: {}\n", command, answer.value.dump());
            std::exit(1);
        }
        return answer.value;
    }

    testing::CommandHarness harness;
    commands::Registry registry = app::commands::build_command_registry();
    std::shared_ptr<bots::BotManager> bots;
};

awaitable<void> direct_cycles(bots::BotManager& registry, std::string id, int prompts) {
    for (int i = 0; i < prompts; ++i) {
        bots::BotManager::PromptInput input;
        input.prompt = fmt::format("prompt {} for the agent", i);
        (void)co_await registry.enqueue_prompt(id, std::move(input));
        (void)co_await registry.dequeue_prompt(id);
        co_await registry.complete_processing(id);
    }
}

awaitable<void> direct_restores(bots::BotManager& registry, int agents) {
    for (int i = 0; i < agents; ++i) {
        bots::RestoreBotParams params;
        params.id = fmt::format("direct-{:04}", i);
        params.status = bots::BotStatus::Ready;
        auto restored = co_await registry.restore_bot(std::move(params));
        if (restored) {
            std::string id = restored->id;
            (void)co_await registry.set_bot_status(id, bots::BotStatus::Ready);
        }
    }
}

void bench_queue(int prompts) {
    Bench bench;
    const std::string id = bench.call("create_bot", {{"params", Json::object()}})["id"];
    auto& runtime = bench.harness.app().runtime();

    auto start = Clock::now();
    runtime.block_on(direct_cycles(*bench.bots, id, prompts));
    const double floor_ms = millis_since(start);

    start = Clock::now();
    for (int i = 0; i < prompts; ++i) {
        bench.call("enqueue_bot_prompt",
                   {{"botId", id}, {"prompt", fmt::format("prompt {} for the agent", i)}});
        bench.call("dequeue_bot_prompt", {{"botId", id}});
        bench.call("complete_bot_processing", {{"botId", id}});
    }
    const double ipc_ms = millis_since(start);

    const double per_cycle_ms = ipc_ms / prompts;
    const double over_floor_us = (ipc_ms - floor_ms) * 1000 / prompts;
    fmt::print("agent prompt queue: {} prompts, enqueue + dequeue + complete each\n", prompts);
    fmt::print("  through the command table  {:9.1f} ms = {:7.1f} µs per prompt\n", ipc_ms,
               per_cycle_ms * 1000);
    fmt::print("  floor: registry directly   {:9.1f} ms = {:7.1f} µs per prompt\n", floor_ms,
               floor_ms * 1000 / prompts);
    fmt::print("  goal: under {:.0f} ms per prompt -> {}; under {:.0f} µs over the floor ({:.1f}) "
               "-> {}\n",
               kCycleGoalMs, per_cycle_ms < kCycleGoalMs ? "met" : "MISSED", kCycleOverFloorGoalUs,
               over_floor_us, over_floor_us < kCycleOverFloorGoalUs ? "met" : "MISSED");
}

void bench_restore(int agents) {
    Bench bench;
    auto& runtime = bench.harness.app().runtime();

    auto start = Clock::now();
    runtime.block_on(direct_restores(*bench.bots, agents));
    const double floor_ms = millis_since(start);

    start = Clock::now();
    std::vector<std::future<testing::CommandAnswer>> answers;
    answers.reserve(agents);
    for (int i = 0; i < agents; ++i) {
        answers.push_back(
            bench.harness.send(bench.registry, "restore_bot",
                               {{"params",
                                 {{"id", fmt::format("stored-{:04}", i)},
                                  {"status", "ready"},
                                  {"model", "m"},
                                  {"created_at", "2025-03-01T09:15:02.120+00:00"}}}}));
    }
    int ready = 0;
    for (auto& answer : answers) {
        const auto reply = answer.get();
        ready += reply.ok && reply.value["status"] == "ready" ? 1 : 0;
    }
    const double ipc_ms = millis_since(start);

    fmt::print("restore of {} stored host agents ({} ready)\n", agents, ready);
    fmt::print("  through the command table  {:9.1f} ms to all ready\n", ipc_ms);
    fmt::print("  floor: registry directly   {:9.1f} ms\n", floor_ms);
    fmt::print("  goal: all ready within {:.0f} ms -> {}\n", kRestoreGoalMs,
               ready == agents && ipc_ms < kRestoreGoalMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    const int prompts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int agents = argc > 2 ? std::atoi(argv[2]) : 200;
    bench_queue(prompts);
    bench_restore(agents);
    return 0;
}
