// The IPC bridge of the real application against a bare WebKit message handler, start to first
// paint, and resident memory. Both programs are driven through WebKitWebDriver and timed inside
// their pages with performance.now(), which ticks at about 1 ms here: calls are timed in batches
// and each batch gives the mean of its calls. The echo's handlers parse the JSON text they get,
// as the bridge does. Prints figures and the goals; asserts nothing.
// Run under `xvfb-run -a`.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_window.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/try.hpp"
#include "process_start.hpp"
#include "support/app_session.hpp"
#include "support/process.hpp"

namespace {

using tarn::fail;
using tarn::Json;
using tarn::Result;
using tarn::Status;
using tarn::bench::machine_load;
using tarn::testing::AppSession;
using namespace std::chrono_literals;

constexpr int kSmallCalls = 1000;
// Calls made before the web process's memory is judged.
constexpr int kMemoryCalls = 10000;
constexpr double kWebMemoryGoal = 1.2;
constexpr int kMebibyteCalls = 100;
// Calls timed together: enough for a batch to span many ticks of performance.now().
constexpr int kSmallBatch = 50;
constexpr int kMebibyteBatch = 5;
constexpr int kWarmUpCalls = 100;
// The calls after the round judged for growth, judged for growth again.
constexpr int kLongRunCalls = kMemoryCalls - kWarmUpCalls - 2 * kSmallCalls;
constexpr double kOverheadGoal = 1.5;
// First paint from process start, against the bare window's.
constexpr double kFirstPaintGoal = 1.2;
constexpr int kStartRounds = 5;

// Page code that defines `call`: one round trip that resolves with its answer.
constexpr const char* kAppSync =
    "const call = () => window.__TARN_IPC__.invoke('app_get_host_platform');";
constexpr const char* kAppAsync =
    "const call = () => window.__TARN_IPC__.invoke('app_get_log_path');";
constexpr const char* kAppMebibyte = R"JS(
    const entry = { level: 'info', target: 'bench', event: 'bench.mebibyte',
                    message: 'x'.repeat(1024 * 1024) };
    const call = () => window.__TARN_IPC__.invoke('app_log_event', { entry });)JS";
constexpr const char* kEchoSmall = R"JS(
    const channel = window.webkit.messageHandlers.echo;
    const call = async () => JSON.parse(await channel.postMessage(
        JSON.stringify({ cmd: 'app_get_host_platform', payload: {} })));)JS";
constexpr const char* kEchoMebibyte = R"JS(
    const channel = window.webkit.messageHandlers.sink;
    const entry = { level: 'info', target: 'bench', event: 'bench.mebibyte',
                    message: 'x'.repeat(1024 * 1024) };
    const call = async () => JSON.parse(await channel.postMessage(
        JSON.stringify({ cmd: 'app_log_event', payload: { entry } })));)JS";

constexpr const char* kTimedLoop = R"JS(
    const [count, batch] = args;
    const samples = [];
    const start = performance.now();
    for (let done = 0; done < count; done += batch) {
      const size = Math.min(batch, count - done);
      const before = performance.now();
      for (let i = 0; i < size; i++) {
        await call();
      }
      samples.push((performance.now() - before) / size);
    }
    return { samples, total: performance.now() - start };)JS";

// Resolves once the page's timers have run on time for a second (none more than 20 ms late), or
// after 20 s: a program still busy with its start would time its own work with the calls.
constexpr const char* kQuietPage = R"JS(
    const start = performance.now();
    let quietSince = start;
    let last = start;
    while (performance.now() - quietSince < 1000 && performance.now() - start < 20000) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      const now = performance.now();
      if (now - last > 30) quietSince = now;
      last = now;
    }
    return performance.now() - start;)JS";

struct RoundTrips {
    int calls = 0;
    double p50 = 0;
    double p99 = 0;
    double mean = 0;
    double per_second = 0;
};

struct Startup {
    double session_ms = 0;
    // WebKit reports only the first contentful paint.
    std::optional<double> first_paint_ms;        // from the session request
    std::optional<double> paint_from_process_ms; // from the program's process start
};

double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * samples.size())) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

// What the page's script answered; a script that threw fails.
Result<Json> run_in_page(AppSession& session, const std::string& script, Json args) {
    auto outcome = session.run(script, std::move(args));
    if (!outcome) {
        return fail(outcome.error());
    }
    if (!outcome->ok) {
        return fail("the page failed: " + tarn::to_json_text(outcome->value));
    }
    return std::move(outcome->value);
}

// The percentiles are of the batches' means.
RoundTrips round_trips(std::vector<double> samples, double total, int calls) {
    return RoundTrips{calls, percentile(samples, 0.5), percentile(samples, 0.99), total / calls,
                      total > 0 ? calls * 1000.0 / total : 0};
}

Result<RoundTrips> measure(AppSession& session, const char* setup, int calls,
                           int batch = kSmallBatch) {
    TARN_TRY(outcome,
             run_in_page(session, std::string(setup) + kTimedLoop, Json::array({calls, batch})));
    return round_trips(outcome["samples"].get<std::vector<double>>(),
                       outcome["total"].get<double>(), calls);
}

// One program's calls timed batch for batch in turns with the other's, so that both meet the
// same load on the machine.
struct Turn {
    AppSession* session;
    const char* setup;
};

Result<std::vector<RoundTrips>> measure_in_turns(const std::vector<Turn>& turns, int calls,
                                                 int batch) {
    std::vector<std::vector<double>> samples(turns.size());
    std::vector<double> totals(turns.size(), 0.0);
    for (int done = 0; done < calls; done += batch) {
        const int size = std::min(batch, calls - done);
        for (std::size_t i = 0; i < turns.size(); ++i) {
            TARN_TRY(outcome, run_in_page(*turns[i].session,
                                          std::string(turns[i].setup) + kTimedLoop,
                                          Json::array({size, size})));
            samples[i].push_back(outcome["samples"][0].get<double>());
            totals[i] += outcome["total"].get<double>();
        }
    }
    std::vector<RoundTrips> trips;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        trips.push_back(round_trips(samples[i], totals[i], calls));
    }
    return trips;
}

// Waits for the page's first contentful paint and times it from the session request and from
// the start of the program's process.
Result<Startup> measure_startup(AppSession& session) {
    Startup startup;
    startup.session_ms = static_cast<double>(session.session_creation_time().count());
    constexpr const char* kFirstPaint =
        "performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')";
    if (!session.wait_until(kFirstPaint, 10s)) {
        return startup; // this WebKit does not report it
    }
    auto painted = session.driver().execute(
        fmt::format("return performance.timeOrigin + ({}).startTime;", kFirstPaint));
    if (!painted) {
        return fail(painted.error());
    }
    const double requested_ms =
        std::chrono::duration<double, std::milli>(session.session_requested_at().time_since_epoch())
            .count();
    const double painted_ms = painted->get<double>();
    startup.first_paint_ms = painted_ms - requested_ms;
    if (const auto started = tarn::bench::process_started_at_ms(session.app_pid())) {
        startup.paint_from_process_ms = painted_ms - *started;
    }
    return startup;
}

struct Resident {
    double program_mib = 0; // the program's own process, where the bridge runs
    double webkit_mib = 0;  // its web and network processes
    double total() const { return program_mib + webkit_mib; }
};

double vm_rss_mib(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

Resident resident(pid_t program) {
    Resident memory{vm_rss_mib(program), 0};
    for (pid_t helper : tarn::testing::descendants_of(program)) {
        memory.webkit_mib += vm_rss_mib(helper);
    }
    return memory;
}

struct MemoryTrace {
    Resident started, warm, after_calls, after_more_calls, after_memory_calls;
};

struct AppFigures {
    RoundTrips sync, async, mebibyte;
    MemoryTrace memory;
};

struct EchoFigures {
    RoundTrips small, mebibyte;
    MemoryTrace memory;
};

Status wait_until_quiet(AppSession& session) {
    TARN_CHECK(run_in_page(session, kQuietPage, Json::array()));
    return {};
}

struct Figures {
    AppFigures app;
    EchoFigures echo;
    // The echo's small calls timed in turns with the app's async ones.
    RoundTrips echo_beside_async;
};

// Untimed calls of both programs with the memory of each taken after them.
Status call_both(AppSession& app, AppSession& echo, int calls, Resident& app_memory,
                 Resident& echo_memory) {
    TARN_CHECK(measure(app, kAppSync, calls));
    TARN_CHECK(measure(echo, kEchoSmall, calls));
    app_memory = resident(app.app_pid());
    echo_memory = resident(echo.app_pid());
    return {};
}

Result<std::unique_ptr<AppSession>> start(const std::string& binary, const char* ready) {
    return AppSession::start({binary, {"--automation"}, ready});
}

constexpr const char* kEchoReady = "document.readyState === 'complete'";

std::string echo_binary() {
    return std::string(TARN_BENCH_APP_DIR) + "/ipc_echo_app";
}

// Small calls with each program's memory taken once its page is quiet after its start, after a
// warm-up, and after two rounds of `kSmallCalls` calls; the first round is the timed one, the
// app's sync calls in turns with the echo's. The async and 1 MiB calls come after, also in turns.
Result<Figures> measure_calls() {
    TARN_TRY(app, start(TARN_APP_BINARY, tarn::bench::kAppReady));
    TARN_TRY(echo, start(echo_binary(), kEchoReady));
    Figures figures;
    auto& app_memory = figures.app.memory;
    auto& echo_memory = figures.echo.memory;
    TARN_CHECK(wait_until_quiet(*app));
    TARN_CHECK(wait_until_quiet(*echo));
    app_memory.started = resident(app->app_pid());
    echo_memory.started = resident(echo->app_pid());
    TARN_CHECK(call_both(*app, *echo, kWarmUpCalls, app_memory.warm, echo_memory.warm));
    TARN_TRY(small, measure_in_turns({{app.get(), kAppSync}, {echo.get(), kEchoSmall}},
                                     kSmallCalls, kSmallBatch));
    app_memory.after_calls = resident(app->app_pid());
    echo_memory.after_calls = resident(echo->app_pid());
    TARN_CHECK(call_both(*app, *echo, kSmallCalls, app_memory.after_more_calls,
                         echo_memory.after_more_calls));
    TARN_CHECK(call_both(*app, *echo, kLongRunCalls, app_memory.after_memory_calls,
                         echo_memory.after_memory_calls));
    TARN_TRY(async, measure_in_turns({{app.get(), kAppAsync}, {echo.get(), kEchoSmall}},
                                     kSmallCalls, kSmallBatch));
    TARN_TRY(mebibyte,
             measure_in_turns({{app.get(), kAppMebibyte}, {echo.get(), kEchoMebibyte}},
                              kMebibyteCalls, kMebibyteBatch));
    figures.app.sync = small[0];
    figures.echo.small = small[1];
    figures.app.async = async[0];
    figures.echo_beside_async = async[1];
    figures.app.mebibyte = mebibyte[0];
    figures.echo.mebibyte = mebibyte[1];
    return figures;
}

// The medians of each program's starts, taken in turns so that the machine's load falls on both.
struct Starts {
    Startup app;
    Startup echo;
};

std::optional<double> median_of(const std::vector<Startup>& starts,
                                std::optional<double> Startup::*figure) {
    std::vector<double> values;
    for (const auto& start : starts) {
        if (start.*figure) {
            values.push_back(*(start.*figure));
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    return tarn::bench::median(values);
}

Startup median_start(const std::vector<Startup>& starts) {
    std::vector<double> sessions;
    for (const auto& start : starts) {
        sessions.push_back(start.session_ms);
    }
    return {tarn::bench::median(sessions), median_of(starts, &Startup::first_paint_ms),
            median_of(starts, &Startup::paint_from_process_ms)};
}

Result<Startup> start_once(const std::string& binary, const char* ready) {
    TARN_TRY(session, start(binary, ready));
    return measure_startup(*session);
}

Result<Starts> measure_starts() {
    std::vector<Startup> app;
    std::vector<Startup> echo;
    for (int round = 0; round < kStartRounds; ++round) {
        TARN_TRY(app_start, start_once(TARN_APP_BINARY, tarn::bench::kAppReady));
        TARN_TRY(echo_start, start_once(echo_binary(), kEchoReady));
        app.push_back(app_start);
        echo.push_back(echo_start);
    }
    return Starts{median_start(app), median_start(echo)};
}

std::string milliseconds(const std::optional<double>& value) {
    return value ? fmt::format("{:.0f}", *value) : std::string("n/a");
}

void print_row(std::string_view name, const RoundTrips& trips) {
    fmt::print("  {:<52} {:>6} {:>8.3f} {:>8.3f} {:>8.3f} {:>9.0f}  {}\n", name, trips.calls,
               trips.p50, trips.p99, trips.mean, trips.per_second, machine_load());
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

void print_memory(std::string_view name, const MemoryTrace& memory) {
    const auto row = [&](std::string_view when, const Resident& at) {
        fmt::print("  {:<5} {:<28} {:>9.1f} {:>9.1f} {:>9.1f}  {}\n", name, when, at.program_mib,
                   at.webkit_mib, at.total(), machine_load());
    };
    row("quiet after start", memory.started);
    row(fmt::format("after {} warm-up calls", kWarmUpCalls), memory.warm);
    row(fmt::format("after {} calls more", kSmallCalls), memory.after_calls);
    row(fmt::format("after {} calls more", kSmallCalls), memory.after_more_calls);
    row(fmt::format("after {} calls in all", kMemoryCalls), memory.after_memory_calls);
}

void print_report(const Figures& figures, const Starts& starts) {
    const auto& app = figures.app;
    const auto& echo = figures.echo;
    const auto& echo_async = figures.echo_beside_async;
#ifdef NDEBUG
    fmt::print("\nOptimised build.\n");
#else
    fmt::print("\nDebug build: the application's own code runs unoptimised.\n");
#endif
    fmt::print(
        "\nIPC round trips, timed in the page in batches of {} calls ({} for 1 MiB) once its "
        "timers have run on time for a second, each batch of the app in turns with one of the "
        "echo's: p50 and p99 of the batches' means\n",
        kSmallBatch, kMebibyteBatch);
    fmt::print("  {:<52} {:>6} {:>8} {:>8} {:>8} {:>9}\n", "case", "calls", "p50 ms", "p99 ms",
               "mean ms", "calls/s");
    print_row("app  invoke app_get_host_platform (sync command)", app.sync);
    print_row("app  invoke app_get_log_path (async command)", app.async);
    print_row("app  invoke app_log_event, 1 MiB argument", app.mebibyte);
    print_row("echo bare handler, same small message (beside sync)", echo.small);
    print_row("echo bare handler, same small message (beside async)", echo_async);
    print_row("echo bare handler, 1 MiB argument parsed, short answer", echo.mebibyte);
    fmt::print("  (no command returns 1 MiB yet: the large case sends 1 MiB as an argument)\n");

    fmt::print("\nStart, medians of {} starts of each program in turns\n", kStartRounds);
    fmt::print("  {:<8} {:>20} {:>34} {:>34}\n", "program", "session created ms",
               "first paint from session request ms", "first paint from process start ms");
    for (const auto& [name, startup] : {std::pair{"app", starts.app}, {"echo", starts.echo}}) {
        fmt::print("  {:<8} {:>20.0f} {:>34} {:>34}  {}\n", name, startup.session_ms,
                   milliseconds(startup.first_paint_ms),
                   milliseconds(startup.paint_from_process_ms), machine_load());
    }

    fmt::print("\nResident memory, MiB (VmRSS)\n");
    fmt::print("  {:<5} {:<28} {:>9} {:>9} {:>9}\n", "", "", "program", "WebKit", "total");
    print_memory("app", app.memory);
    print_memory("echo", echo.memory);

    const double sync_ratio = app.sync.mean / echo.small.mean;
    const double async_ratio = app.async.mean / echo_async.mean;
    // The first round after the short warm-up still fills caches and thread arenas, so growth
    // is judged on the round after it and on the long run that follows.
    const double growth = app.memory.after_more_calls.total() - app.memory.after_calls.total();
    const double program_growth =
        app.memory.after_more_calls.program_mib - app.memory.after_calls.program_mib;
    const double long_run_growth =
        app.memory.after_memory_calls.program_mib - app.memory.after_more_calls.program_mib;
    // The bare window's process grows over the same calls too (WebKit's own share of the UI
    // process): the floor of the long run.
    const double echo_long_run_growth =
        echo.memory.after_memory_calls.program_mib - echo.memory.after_more_calls.program_mib;
    tarn::bench::print_goal_row(
        {"one bridge call (sync) against a bare WebKit echo", app.sync.mean, echo.small.mean,
         kOverheadGoal});
    tarn::bench::print_goal_row(
        {"one bridge call (async) against a bare WebKit echo", app.async.mean, echo_async.mean,
         kOverheadGoal});
    tarn::bench::print_goal_row({"a 1 MiB bridge argument against a bare WebKit echo parsing it",
                                 app.mebibyte.mean, echo.mebibyte.mean, kOverheadGoal});
    fmt::print("\nGoals\n");
    fmt::print(
        "  bridge within {}x of the bare echo (mean): sync {:.2f}x, async {:.2f}x -> {}  {}\n",
        kOverheadGoal, sync_ratio, async_ratio,
        verdict(sync_ratio <= kOverheadGoal && async_ratio <= kOverheadGoal), machine_load());
    const double sync_p99_ratio = app.sync.p99 / echo.small.p99;
    const double async_p99_ratio = app.async.p99 / echo_async.p99;
    fmt::print(
        "  bridge within {}x of the bare echo (p99): sync {:.2f}x, async {:.2f}x -> {}  {}\n",
        kOverheadGoal, sync_p99_ratio, async_p99_ratio,
        verdict(sync_p99_ratio <= kOverheadGoal && async_p99_ratio <= kOverheadGoal),
        machine_load());
    const double mebibyte_ratio = app.mebibyte.mean / echo.mebibyte.mean;
    fmt::print(
        "  1 MiB argument within {}x of the bare echo parsing it (mean): {:.2f}x -> {}  {}\n",
        kOverheadGoal, mebibyte_ratio, verdict(mebibyte_ratio <= kOverheadGoal), machine_load());
    if (starts.app.paint_from_process_ms && starts.echo.paint_from_process_ms) {
        const double paint_ratio =
            *starts.app.paint_from_process_ms / *starts.echo.paint_from_process_ms;
        fmt::print("  first paint from process start within {:.1f}x of the bare window's: {:.0f} "
                   "ms vs {:.0f} ms = {:.2f}x -> {}  {}\n",
                   kFirstPaintGoal, *starts.app.paint_from_process_ms,
                   *starts.echo.paint_from_process_ms, paint_ratio,
                   verdict(paint_ratio <= kFirstPaintGoal), machine_load());
    } else {
        fmt::print("  first paint from process start: not measured (no paint entry)\n");
    }
    fmt::print("  no memory growth across {} calls after {} warm-up calls: {:+.1f} MiB in all, "
               "{:+.1f} MiB in the program -> {}  {}\n",
               kSmallCalls, kWarmUpCalls + kSmallCalls, growth, program_growth,
               verdict(program_growth <= 1.0), machine_load());
    fmt::print("  no memory growth across the {} calls after those beyond the bare window's: "
               "{:+.1f} MiB in the program, {:+.1f} MiB in the bare window's -> {}  {}\n",
               kLongRunCalls, long_run_growth, echo_long_run_growth,
               verdict(long_run_growth - echo_long_run_growth <= 1.0), machine_load());
    fmt::print("  (judged on the program's own process, where the bridge runs, with 1 MiB allowed "
               "for allocator noise)\n");
    const double web_ratio =
        app.memory.after_memory_calls.webkit_mib / echo.memory.after_memory_calls.webkit_mib;
    fmt::print("  WebKit processes after {} calls within {:.1f}x of the echo's: {:.1f} MiB vs "
               "{:.1f} MiB = {:.2f}x -> {}  {}\n",
               kMemoryCalls, kWebMemoryGoal, app.memory.after_memory_calls.webkit_mib,
               echo.memory.after_memory_calls.webkit_mib, web_ratio,
               verdict(web_ratio <= kWebMemoryGoal), machine_load());
}

} // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "bench_ipc needs a display: run it under `xvfb-run -a`\n");
        return 2;
    }
    auto figures = measure_calls();
    if (!figures) {
        std::fprintf(stderr, "cannot measure the calls: %s\n", figures.error().c_str());
        return 1;
    }
    auto starts = measure_starts();
    if (!starts) {
        std::fprintf(stderr, "cannot measure the starts: %s\n", starts.error().c_str());
        return 1;
    }
    print_report(*figures, *starts);
    return 0;
}
