// Figures for the agents; prints, never asserts.
//   bench_agents [prompts] [agents]        (the window half runs under `xvfb-run -a`)
//
// A prompt's enqueue, dequeue and completion through the real window's bridge (the page's invoke,
// the command table, the JSON answer back in the page), and the same calls through the command
// table without the bridge, against the floor: the same three operations on the registry
// directly. At start-up, the time until 200 stored host agents are all ready (their last
// `tarn:bot-update` with status "ready" seen in the page) from the start-up step that restores
// them; the floor is the same restores on the registry directly.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "app/resources.hpp"
#include "app_window.hpp"
#include "bots/state.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "elapsed.hpp"
#include "fakes/fake_model_provider.hpp"
#include "goal_row.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/workspace_root.hpp"
#include "policies/network/setup.hpp"
#include "support/chat_session.hpp"
#include "support/command_harness.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using boost::asio::awaitable;
using tarn::bench::machine_load;
using tarn::bench::millis_since;

// Cycles per page script, well inside the driver's script timeout.
constexpr int kCyclesPerScript = 1000;
// Limit on the wait for the restored agents. When it passes, restore_at_start_up writes a message
// to stderr and still reads the figures, so a partial count is reported instead of the run being
// abandoned.
constexpr auto kRestoreTimeout = 120s;

// The command table with the agent registry, in this process; each update is written as JSON,
// as the window's event would be, and dropped (no window listens here).
struct InProcess {
    InProcess() {
        const auto& app = harness.app();
        (void)policies::mount::register_mount_policy(app);
        (void)policies::network::register_network_guard(app, app::network_guard_bundle_json());
        app.manage(std::make_shared<containers::runtime::ContainerRuntime>(
            app, std::vector<std::string>{"/nonexistent/tarn-bench-engine"}));
        // The same manager is kept in `bots` and handed to the app, so an agent created by a
        // command can be driven directly through `bots`. queue_in_process relies on this: it takes
        // its id from "create_bot" and passes it to direct_cycles.
        bots = std::make_shared<bots::BotManager>(
            app.runtime().executor(), policies::mount::managed_workspace_root(app.paths()),
            [](const bots::BotUpdateEvent& event) { (void)json::write(event).dump(); });
        app.manage(bots);
    }

    // Runs one command and gives back its value. A refused command throws with its name and
    // answer, which main turns into exit code 1, so a failed call never passes for a quick one in
    // the timings.
    Json call(const std::string& command, const Json& arguments) {
        auto answer = harness.call(registry, command, arguments);
        if (!answer.ok) {
            throw std::runtime_error(fmt::format("{} failed: {}", command, answer.value.dump()));
        }
        return answer.value;
    }

    // Declared first because members are built in this order and destroyed in reverse: the
    // constructor body needs the harness, and this struct lets go of `bots` before the harness
    // whose runtime executor the manager was given.
    testing::CommandHarness harness;
    commands::Registry registry = app::commands::build_command_registry();
    std::shared_ptr<bots::BotManager> bots;
};

// The floor for the queue. Each prompt is taken and completed before the next one is queued, so
// the queue does not grow with `prompts`. The id is taken by value and lives in the coroutine's
// frame; the registry is a reference, so the caller has to keep it alive until block_on returns.
awaitable<void> direct_cycles(bots::BotManager& registry, std::string id, int prompts) {
    for (int i = 0; i < prompts; ++i) {
        bots::BotManager::PromptInput input;
        // The same wording as in the command loop and the page script, so the three ways carry
        // equal prompt text.
        input.prompt = fmt::format("prompt {} for the agent", i);
        (void)co_await registry.enqueue_prompt(id, std::move(input));
        (void)co_await registry.dequeue_prompt(id);
        co_await registry.complete_processing(id);
    }
}

// The floor for the start-up restore: agents are restored one after another, each awaited before
// the next. With 200 agents the ids run from direct-0000 to direct-0199. An agent whose restore
// gives nothing back skips the status step.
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

// Both are totals for the whole run; print_queue divides them by the number of prompts.
struct QueueFloor {
    double registry_ms = 0;
    double command_table_ms = 0;
};

QueueFloor queue_in_process(int prompts) {
    InProcess bench;
    // Created before the clock starts, so neither figure includes it. Both loops then use this one
    // agent.
    const std::string id = bench.call("create_bot", {{"params", Json::object()}})["id"];
    QueueFloor floor;
    auto start = Clock::now();
    // One block_on covers the whole loop, so entering the runtime is paid once here and not once
    // per prompt.
    bench.harness.app().runtime().block_on(direct_cycles(*bench.bots, id, prompts));
    floor.registry_ms = millis_since(start);

    // The clock is restarted so that the direct cycles stay out of the command table's figure.
    // Building the JSON arguments and formatting the prompt fall inside the timed part.
    start = Clock::now();
    for (int i = 0; i < prompts; ++i) {
        bench.call("enqueue_bot_prompt",
                   {{"botId", id}, {"prompt", fmt::format("prompt {} for the agent", i)}});
        bench.call("dequeue_bot_prompt", {{"botId", id}});
        bench.call("complete_bot_processing", {{"botId", id}});
    }
    floor.command_table_ms = millis_since(start);
    return floor;
}

double restore_in_process(int agents) {
    // A new instance, built before the clock starts, so the agent and prompts of queue_in_process
    // are not in this registry and the setup is not timed.
    InProcess bench;
    const auto start = Clock::now();
    bench.harness.app().runtime().block_on(direct_restores(*bench.bots, agents));
    return millis_since(start);
}

// The page runs `count` cycles from `first` on, timed with performance.now(); a dequeue that
// finds nothing is counted (nothing else in the page takes the agent's prompts).
constexpr const char* kPageCycles = R"JS(
    const ipc = window.__TARN_IPC__;
    const [botId, first, count] = args;
    let misses = 0;
    const started = performance.now();
    for (let i = first; i < first + count; i++) {
      await ipc.invoke('enqueue_bot_prompt', { botId, prompt: `prompt ${i} for the agent` });
      if (!(await ipc.invoke('dequeue_bot_prompt', { botId }))) misses++;
      await ipc.invoke('complete_bot_processing', { botId });
    }
    return { ms: performance.now() - started, misses };)JS";

struct BridgeCycles {
    double ms = 0;
    int misses = 0;
};

// Runs a script in the page and tells two failures apart: no outcome at all, where the program's
// output is added to the message, and an outcome that is not ok, where the page's own value is
// shown. Both throw, so callers can use the value directly.
Json page_value(testing::AppSession& session, std::string_view script, const Json& args) {
    auto outcome = session.run(script, args);
    if (!outcome) {
        throw std::runtime_error(outcome.error() + "\n" + session.program_output());
    }
    if (!outcome->ok) {
        throw std::runtime_error("the page failed: " + to_json_text(outcome->value));
    }
    return outcome->value;
}

// On the first-start screen, where no agent processor runs.
BridgeCycles queue_through_bridge(testing::AppSession& session, int prompts) {
    const Json created = page_value(
        session, "return await window.__TARN_IPC__.invoke('create_bot', { params: {} });",
        Json::array());
    const std::string id = created["id"];
    BridgeCycles cycles;
    // Splits the run into scripts: 2500 prompts become batches of 1000, 1000 and 500, starting at
    // 0, 1000 and 2000, so the prompt numbers carry on across scripts.
    for (int first = 0; first < prompts; first += kCyclesPerScript) {
        const int count = std::min(kCyclesPerScript, prompts - first);
        // The order of this array has to match the `[botId, first, count]` that the script unpacks
        // from `args`.
        const Json figures = page_value(session, kPageCycles, Json::array({id, first, count}));
        // Adds up the page's own measurements, which leaves out the time between scripts and the
        // trip that starts each one.
        cycles.ms += figures["ms"].get<double>();
        cycles.misses += figures["misses"].get<int>();
    }
    return cycles;
}

// Installed as soon as the restarted page takes bridge calls, before its start-up restores the
// agents: the time of each agent's last "ready" update, and when the restore step began (its
// own log line gives its duration).
constexpr const char* kRestoreProbe = R"JS(
    const ipc = window.__TARN_IPC__;
    const now = () => performance.timeOrigin + performance.now();
    const probe = { ready: new Map(), stepStartedAt: null };
    window.__benchRestore = probe;
    const info = console.info;
    console.info = (...parts) => {
      const done = /^\[startup\] restore-bots completed in (\d+)ms$/.exec(String(parts[0]));
      if (done) probe.stepStartedAt = now() - Number(done[1]);
      return info.apply(console, parts);
    };
    await ipc.invoke('plugin:event|listen', { event: 'tarn:bot-update', target: { kind: 'Any' },
      handler: ipc.transformCallback((event) => {
        if (event.payload.status === 'ready') probe.ready.set(event.payload.bot_id, now());
      }) });
    return performance.timeOrigin;)JS";

// With no ready agent, Math.min and Math.max give Infinity and -Infinity, which JSON cannot carry
// as numbers. The caller therefore checks `ready` before it reads `first` or `last`.
constexpr const char* kRestoreFigures = R"JS(
    const probe = window.__benchRestore;
    const times = [...probe.ready.values()];
    return { ready: times.length, first: Math.min(...times), last: Math.max(...times),
             stepStartedAt: probe.stepStartedAt };)JS";

struct RestoreFigures {
    int ready = 0;
    double from_request_ms = 0;
    double from_page_ms = 0;
    // Empty when the page never logged the end of the restore step; print_restore then shows
    // "n/a".
    std::optional<double> from_step_ms;
    double spread_ms = 0;
};

// Stores `agents` ready host agents in the database, restarts the app and follows the updates.
RestoreFigures restore_at_start_up(testing::AppSession& session, testing::ChatSession& chat,
                                   int agents) {
    // The recursion starts at 0 and stops at agents - 1, so 200 agents give rows stored-0000 to
    // stored-0199, and 1 agent gives the single row 0. The rows have to be in the database before
    // the relaunch, since start-up is what restores them.
    chat.execute(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO bots (id, name, status, model) "
        "SELECT printf('stored-%04d', i), printf('Stored agent %d', i), 'ready', 'fake-chat' "
        "FROM n",
        agents - 1));
    if (auto relaunched =
            session.relaunch({TARN_APP_BINARY, {"--automation"}, tarn::bench::kAppReady});
        !relaunched) {
        throw std::runtime_error(relaunched.error());
    }
    // Has to run straight after the relaunch: a "ready" update sent before the listener is in
    // place is not counted. The value returned is the page's time origin in milliseconds since the
    // Unix epoch.
    const double page_origin = page_value(session, kRestoreProbe, Json::array()).get<double>();
    // Waits for both signs, since the log line and the last update reach the page separately. The
    // map is keyed by agent, so a repeated update moves that agent's time without raising the
    // count.
    const auto all_ready = fmt::format(
        "window.__benchRestore.ready.size >= {} && window.__benchRestore.stepStartedAt !== null",
        agents);
    if (auto waited = session.wait_until(all_ready, kRestoreTimeout); !waited) {
        std::fprintf(stderr, "the restore did not finish: %s\n", waited.error().c_str());
    }
    const Json figures = page_value(session, kRestoreFigures, Json::array());
    // Put into milliseconds since the epoch, as the page's times are, so that the two can be
    // subtracted.
    const double requested =
        std::chrono::duration<double, std::milli>(session.session_requested_at().time_since_epoch())
            .count();
    RestoreFigures restore;
    restore.ready = figures["ready"].get<int>();
    if (restore.ready == 0) {
        return restore;
    }
    // Every span ends at this moment. With the request at 2000, page origin 3000, step start 4200,
    // first ready 4500 and last ready 5000, the spans are 3000, 2000, 800 and 500 ms.
    const double last = figures["last"].get<double>();
    restore.from_request_ms = last - requested;
    restore.from_page_ms = last - page_origin;
    restore.spread_ms = last - figures["first"].get<double>();
    if (figures["stepStartedAt"].is_number()) {
        restore.from_step_ms = last - figures["stepStartedAt"].get<double>();
    }
    return restore;
}

void print_queue(int prompts, const QueueFloor& floor, const BridgeCycles& bridge) {
    // Total milliseconds to microseconds for one prompt: 500 ms over 10000 prompts is 50 µs. The
    // division relies on main keeping `prompts` at 1 or more.
    const auto per_prompt_us = [&](double ms) { return ms * 1000 / prompts; };
    fmt::print("agent prompt queue: {} prompts, enqueue + dequeue + complete each\n", prompts);
    fmt::print("  through the window's bridge  {:9.1f} ms = {:7.1f} µs per prompt ({} empty "
               "dequeues)  {}\n",
               bridge.ms, per_prompt_us(bridge.ms), bridge.misses, machine_load());
    fmt::print("  command table, no bridge     {:9.1f} ms = {:7.1f} µs per prompt  {}\n",
               floor.command_table_ms, per_prompt_us(floor.command_table_ms), machine_load());
    fmt::print("  floor: registry directly     {:9.1f} ms = {:7.1f} µs per prompt  {}\n",
               floor.registry_ms, per_prompt_us(floor.registry_ms), machine_load());
    fmt::print("  bridge {:.1f}x, command table {:.1f}x the floor\n", bridge.ms / floor.registry_ms,
               floor.command_table_ms / floor.registry_ms);
    tarn::bench::print_figure_row("agent prompt cycles through the bridge vs the registry",
                                  bridge.ms, floor.registry_ms);
    tarn::bench::print_figure_row("agent prompt cycles by command vs the registry",
                                  floor.command_table_ms, floor.registry_ms);
}

void print_restore(int agents, const RestoreFigures& restore, double floor_ms) {
    // The placeholder is twelve characters wide, like a formatted figure with its unit, so the
    // columns stay aligned.
    const auto step = restore.from_step_ms ? fmt::format("{:9.1f} ms", *restore.from_step_ms)
                                           : std::string("      n/a   ");
    fmt::print("restore of {} stored host agents at start-up ({} ready)\n", agents, restore.ready);
    fmt::print("  restore step to last ready   {}  {}\n", step, machine_load());
    fmt::print("  first to last ready          {:9.1f} ms  {}\n", restore.spread_ms,
               machine_load());
    fmt::print("  page start to last ready     {:9.1f} ms  {}\n", restore.from_page_ms,
               machine_load());
    fmt::print("  launch request to last ready {:9.1f} ms  {}\n", restore.from_request_ms,
               machine_load());
    fmt::print("  floor: registry directly     {:9.1f} ms  {}\n", floor_ms, machine_load());
    // Starts as a failure and becomes a figure when the step time is known and the count matches.
    // A wrong count comes first: with 199 of 200 ready, the row says so even if a step time was
    // measured.
    tarn::Result<double> ours = tarn::fail("the restore step was not seen");
    if (restore.ready != agents) {
        ours = tarn::fail(fmt::format("{} of {} agents ready", restore.ready, agents));
    } else if (restore.from_step_ms) {
        ours = *restore.from_step_ms;
    }
    tarn::bench::print_figure_row(
        fmt::format("{} agents restored at start-up vs the registry", agents), ours, floor_ms);
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so "abc" or "-5" ends up as 1 and not as the
    // default. The lower limit of 1 also keeps the divisions and the SQL row count valid.
    const int prompts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int agents = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const char* display = std::getenv("DISPLAY");
    // Checked before any measuring, so a missing or empty display ends the run at once with code
    // 2; failures caught later give 1.
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "bench_agents needs a display: run it under `xvfb-run -a`\n");
        return 2;
    }
#ifdef NDEBUG
    fmt::print("Optimised build.\n");
#else
    fmt::print("Debug build: the application's own code runs unoptimised.\n");
#endif
    try {
        // Both floors are measured before the application window is started, so it does not
        // compete with them for the machine.
        const QueueFloor floor = queue_in_process(prompts);
        const double restore_floor_ms = restore_in_process(agents);

        auto session = tarn::bench::start_app_window();
        if (!session) {
            throw std::runtime_error(session.error());
        }
        // Has to come before open_main_screen: the first-start screen has no agent processor that
        // could take the prompts between enqueue and dequeue.
        const BridgeCycles bridge = queue_through_bridge(**session, prompts);
        // Printed before the restore half begins, so these figures are already out if that half
        // throws.
        print_queue(prompts, floor, bridge);

        // Declared before the chat session that is given it, so it is destroyed after that
        // session.
        testing::FakeModelProvider provider;
        testing::ChatSession chat(**session, provider);
        chat.open_main_screen();
        const RestoreFigures restore = restore_at_start_up(**session, chat, agents);
        print_restore(agents, restore, restore_floor_ms);
        (*session)->stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_agents: %s\n", error.what());
        return 1;
    }
    return 0;
}
