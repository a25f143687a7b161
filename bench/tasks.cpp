// Figures for saved tasks; prints, never asserts.
//   bench_tasks [runs] [listed]        (runs under `xvfb-run -a`)
//
// Runs: once a first run has shown the window's runner at work (it starts a set time after the
// window opens), `runs` due prompt tasks, each with one pending dispatch row, announced once; the
// time from the announcement until every row is finished by the window's runner (an unattended turn
// in a conversation of its own, the artifact stored, the inbox attempt written, the run recorded),
// against the floor: the fake provider's own time for the same model calls; the difference per run
// is the overhead beyond the model call. Beside it the floor of the runs' SQL and bridge work: the
// bridge calls the runs made, recorded in the page and replayed at once (goal: the runs within 2x
// of it; a failed run, run's call or replayed call fails the row). Beside it, for reading the
// figure: the replay's writes times one synced commit on this disk now, which the runs pay at most
// once per write (writes queued together share one) and the replay, in one transaction, not at
// all. Screen: the task screen opened on `listed` stored tasks and filtered by a search, with the
// longest gap between animation frames while it renders and filters, against the longest frame of
// the idle page.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_window.hpp"
#include "elapsed.hpp"
#include "fakes/fake_model_provider.hpp"
#include "goal_row.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/statement.hpp"
#include "platform/sqlite/values.hpp"
#include "product/identity.hpp"
#include "support/chat_session.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarn::bench::machine_load;
using tarn::bench::millis_since;

Json page_value(testing::AppSession& session, std::string_view script,
                const Json& args = Json::array()) {
    auto outcome = session.run(script, args);
    if (!outcome) {
        throw std::runtime_error(outcome.error() + "\n" + session.program_output());
    }
    if (!outcome->ok) {
        throw std::runtime_error("the page failed: " + to_json_text(outcome->value));
    }
    return outcome->value;
}

// `count` manual prompt tasks on the fake model with Inbox as their destination, from `first` on,
// their ids led by `prefix`; with `dispatch`, each gets a pending manual run.
void store_tasks(testing::ChatSession& chat, std::string_view prefix, int first, int count,
                 bool dispatch) {
    const std::string numbers = fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1}) ", first,
        first + count - 1);
    const auto id = [&](std::string_view kind) {
        return fmt::format("printf('{}-{}-%05d', i)", prefix, kind);
    };
    chat.execute(numbers +
                 "INSERT INTO scheduled_jobs (id, label, job_kind, resource_kind, trigger_kind, "
                 "trigger_json, payload_json) SELECT " +
                 id("task") +
                 ", printf('Task %d', i), 'prompt', 'task', 'manual', '{\"kind\":\"manual\"}', "
                 "'{\"taskType\":\"prompt\",\"prompt\":\"Say ok.\",\"providerId\":"
                 "\"fake-provider\",\"model\":\"fake-chat\"}' FROM n");
    chat.execute(numbers + "INSERT INTO scheduled_job_destinations (id, job_id, kind) SELECT " +
                 id("inbox") + ", " + id("task") + ", 'in_app' FROM n");
    if (dispatch) {
        chat.execute(numbers +
                     "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, "
                     "payload_json, origin_kind, trigger_kind, scheduled_for) SELECT " +
                     id("run") + ", " + id("task") +
                     ", printf('Task %d', i), 'prompt', (SELECT payload_json FROM scheduled_jobs "
                     "WHERE id = " +
                     id("task") +
                     "), 'manual', 'manual', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 second') "
                     "FROM n");
    }
}

// The window's database, read from this process: while a thousand runs queue their statements on
// the window's one SQL worker, a query from the page waits longer than a page script may run.
platform::sqlite::Connection open_app_database(testing::AppSession& session) {
    const auto file = session.desktop().config_home() / product::kIdentifier / "vesk-tarn.db";
    auto opened = platform::sqlite::Connection::open(file, {.create_if_missing = false});
    if (!opened) {
        throw std::runtime_error("could not open " + file.string() + ": " + opened.error());
    }
    return std::move(*opened);
}

// Runs recorded on the tasks of `prefix` (store_tasks), and their failed dispatch rows.
std::pair<int, int> run_counts(platform::sqlite::Connection& db, std::string_view prefix) {
    const std::vector<Json> patterns{Json(fmt::format("{}-task-%", prefix)),
                                     Json(fmt::format("{}-run-%", prefix))};
    auto counted = platform::sqlite::prepare_bound(
        db,
        "SELECT (SELECT count(*) FROM scheduled_jobs WHERE id LIKE ?1 AND last_run_at IS NOT "
        "NULL), (SELECT count(*) FROM scheduled_job_dispatches WHERE id LIKE ?2 AND status = "
        "'failed')",
        patterns);
    if (!counted) {
        throw std::runtime_error(counted.error());
    }
    auto row = platform::sqlite::step_row(*counted);
    if (!row || !*row) {
        throw std::runtime_error(row ? "no counts" : row.error());
    }
    return {static_cast<int>(counted->column_int64(0)), static_cast<int>(counted->column_int64(1))};
}

// Tells the window's runner that runs wait.
void announce_runs(testing::AppSession& session) {
    page_value(session,
               "await window.__TARN_IPC__.invoke('plugin:event|emit', { event: "
               "'scheduled-jobs:dispatch-ready', payload: { dispatchId: 'bench-run-00000' } });"
               "return null;");
}

// Waits until `runs` tasks of `prefix` have recorded their run, for ten minutes at most; answers
// the runs recorded and the dispatch rows failed.
std::pair<int, int> wait_for_runs(platform::sqlite::Connection& db, std::string_view prefix,
                                  int runs) {
    std::pair<int, int> counts;
    const auto deadline = Clock::now() + 600s;
    while (Clock::now() < deadline) {
        // A run has finished once it is recorded on its task, after its dispatch row.
        counts = run_counts(db, prefix);
        if (counts.first >= runs) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return counts;
}

// Records the commands the page sends over the bridge from now on, with their arguments, by
// watching the bridge's encoder, and counts those of the kinds the replay makes again that the
// backend answers with an error, by watching the bridge's channel (window.__benchOutcomes:
// {failed, errors}); the bridge's key is not kept. Left out of the replay: model and probe
// requests, events (they would start the runner again), the window's update check and its
// settings writes.
constexpr const char* kCallRecorder = R"JS(
    const calls = [];
    window.__benchCalls = calls;
    window.__benchReplayed = (cmd) => !(cmd.startsWith('plugin:http|') ||
        cmd.startsWith('plugin:event|') || cmd.startsWith('plugin:updater|') ||
        cmd.startsWith('set_') || cmd === 'sqlite_open' || cmd === 'sqlite_close');
    // A run reads its chat folder's AGENTS.md where there may be none: that answer is no failure.
    window.__benchFailed = (cmd, text) => !(cmd === 'plugin:fs|read_text_file' &&
        text.endsWith('/AGENTS.md: No such file or directory'));
    const stringify = JSON.stringify;
    JSON.stringify = function (value, ...rest) {
      if (value && typeof value === 'object' && typeof value.key === 'string' &&
          typeof value.cmd === 'string' && window.__benchCalls === calls) {
        calls.push({ cmd: value.cmd, payload: value.payload });
      }
      return stringify.call(JSON, value, ...rest);
    };
    const outcomes = { failed: 0, errors: {} };
    window.__benchOutcomes = outcomes;
    const channel = Object.getPrototypeOf(window.webkit.messageHandlers.tarn);
    const post = channel.postMessage;
    // Only a failure's envelope is read: parsing every answer again would weigh on the runs alone.
    const settled = (message, text) => {
      if (text.startsWith('{"ok":true,')) return;
      let envelope = null;
      try { envelope = JSON.parse(text); } catch { /* not an envelope: counted below */ }
      if (envelope?.ok === true) return;
      let cmd = 'unknown';
      try { cmd = JSON.parse(message).cmd; } catch { /* a message of bytes alone */ }
      const error = String(envelope?.e ?? text);
      if (!window.__benchReplayed(cmd) || !window.__benchFailed(cmd, error)) return;
      outcomes.failed += 1;
      outcomes.errors[cmd] ??= { failed: 0, first: error.slice(0, 160) };
      outcomes.errors[cmd].failed += 1;
    };
    channel.postMessage = function (message) {
      const reply = post.call(this, message);
      if (window.__benchCalls === calls) {
        // The backend answers every call by rejecting it with its envelope's text.
        reply.then((text) => settled(message, text),
                   (error) => settled(message, error instanceof Error ? error.message : String(error)));
      }
      return reply;
    };
    return null;)JS";

// Replays the recorded calls all at once, in one transaction of a session of its own that is
// rolled back: the dispatch rows are pending again as the runs found them, the ids the runs'
// statements made (UUIDs and record ids) are swapped for fresh ones (the other commands keep
// theirs, so they find the runs' folders), and the runs' own transactions become savepoints.
// Answers {ms, calls, failed, errors, counts}.
constexpr const char* kReplay = R"JS(
    const calls = window.__benchCalls;
    window.__benchCalls = null;
    const ipc = window.__TARN_IPC__;
    const replayed = calls.filter((call) => window.__benchReplayed(call.cmd));
    const uuid = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g;
    // The page's own record ids: 21 URL-safe symbols.
    const recordId = /^[A-Za-z0-9_-]{21}$/;
    const fresh = new Map();
    const renamed = (id) => {
      if (!fresh.has(id)) fresh.set(id, crypto.randomUUID());
      return fresh.get(id);
    };
    const prepared = replayed.map(({ cmd, payload }) => {
      if (!cmd.startsWith('sqlite_')) return { cmd, payload };
      const copy = JSON.parse(JSON.stringify(payload ?? {}).replace(uuid, renamed));
      copy.values = (copy.values ?? []).map((value) =>
        typeof value === 'string' && recordId.test(value) ? renamed(value) : value);
      copy.sql = copy.sql.replace(/^\s*BEGIN(\s+\w+)?\s*$/i, 'SAVEPOINT bench_replay')
        .replace(/^\s*(COMMIT|END)\s*$/i, 'RELEASE bench_replay')
        .replace(/^\s*ROLLBACK\s*$/i, 'ROLLBACK TO bench_replay');
      return { cmd, payload: copy };
    });
    let own = null;
    const run = (sql) => ipc.invoke('sqlite_execute', { sessionId: own, sql, values: [] });
    window.__benchFloor = null;
    (async () => {
      ({ sessionId: own } = await ipc.invoke('sqlite_open', {
        path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'bench-replay' }));
      for (const { cmd, payload } of prepared) {
        if (cmd.startsWith('sqlite_')) payload.sessionId = own;
      }
      await run('BEGIN IMMEDIATE');
      await run("UPDATE scheduled_job_dispatches SET status = 'pending', claimed_at = NULL " +
                "WHERE id LIKE 'bench-run-%'");
      let failed = 0;
      const errors = {};
      const started = performance.now();
      await Promise.all(prepared.map(({ cmd, payload }) => ipc.invoke(cmd, payload).catch((error) => {
        const text = String(error?.message ?? error);
        if (!window.__benchFailed(cmd, text)) return;
        failed += 1;
        errors[cmd] ??= { failed: 0, first: text.slice(0, 160) };
        errors[cmd].failed += 1;
      })));
      const took = performance.now() - started;
      await run('ROLLBACK');
      await ipc.invoke('sqlite_close', { sessionId: own });
      const counts = {};
      for (const { cmd } of prepared) counts[cmd] = (counts[cmd] ?? 0) + 1;
      // Statements that change rows; outside a transaction each is a commit of its own.
      const writes = prepared.filter(({ cmd, payload }) => cmd.startsWith('sqlite_') &&
        /^\s*(INSERT|UPDATE|DELETE|REPLACE)\b/i.test(payload.sql)).length;
      window.__benchFloor = { ms: took, calls: prepared.length, failed, errors,
                              counts, writes };
    })().catch((error) => {
      window.__benchFloor = { ms: 0, calls: 0, failed: -1, errors: { replay: String(error) },
                             counts: {}, writes: 0 };
    });
    return null;)JS";

// The mean time of one synced commit of a one-row insert into a WAL database beside the app's,
// now: the replay makes its writes in one transaction that is rolled back, the runs commit each.
double synced_commit_ms(testing::AppSession& session) {
    const auto file = session.desktop().config_home() / product::kIdentifier / "bench-commits.db";
    auto db = platform::sqlite::Connection::open(
        file, {.journal_mode = platform::sqlite::JournalMode::Wal});
    if (!db) {
        throw std::runtime_error("could not open " + file.string() + ": " + db.error());
    }
    if (auto made = db->execute_script("CREATE TABLE IF NOT EXISTS commits (n INTEGER)"); !made) {
        throw std::runtime_error(made.error());
    }
    constexpr int kCommits = 100;
    const auto start = Clock::now();
    for (int i = 0; i < kCommits; ++i) {
        if (auto inserted = db->execute_script("INSERT INTO commits VALUES (1)"); !inserted) {
            throw std::runtime_error(inserted.error());
        }
    }
    return millis_since(start) / kCommits;
}

Json replay_floor(testing::AppSession& session) {
    page_value(session, kReplay);
    if (auto done = session.wait_until("window.__benchFloor !== null", 600s); !done) {
        throw std::runtime_error("the replay did not end: " + done.error());
    }
    return page_value(session, "return window.__benchFloor;");
}

void bench_runs(testing::AppSession& session, testing::ChatSession& chat,
                testing::FakeModelProvider& provider, int runs) {
    testing::ScriptedReply reply;
    reply.text_deltas = {"ok"};
    provider.set_reply("fake-chat", reply);
    auto db = open_app_database(session);
    // The runner starts a set time after the window has opened: a first run shows it at work.
    // Its task follows the runs' in number, so every task's label stays its own.
    store_tasks(chat, "warm", runs, 1, true);
    announce_runs(session);
    if (wait_for_runs(db, "warm", 1) != std::pair(1, 0)) {
        throw std::runtime_error("the first run did not finish well");
    }
    store_tasks(chat, "bench", 0, runs, true);
    const auto requests_before = provider.timings().size();
    page_value(session, kCallRecorder);
    const auto start = Clock::now();
    announce_runs(session);
    const auto [finished, failed] = wait_for_runs(db, "bench", runs);
    const double wall_ms = millis_since(start);
    const Json floor = replay_floor(session);
    // Only the chat requests are the runs' model calls; the others probe the loopback runtime.
    double model_ms = 0;
    std::size_t calls = 0;
    const auto timings = provider.timings();
    const auto requests = provider.requests();
    for (std::size_t i = requests_before; i < timings.size() && i < requests.size(); ++i) {
        if (!requests[i].target.ends_with("/chat/completions") || !timings[i].first_event_at) {
            continue;
        }
        ++calls;
        model_ms += std::chrono::duration<double, std::milli>(*timings[i].first_event_at -
                                                              timings[i].received_at)
                        .count();
    }
    const auto probes = timings.size() - requests_before - calls;
    fmt::print(
        "task runs: {} due prompt tasks, one dispatch each ({} finished, {} failed, {} model "
        "calls, {} runtime probes)\n",
        runs, finished, failed, calls, probes);
    fmt::print("  announcement to all finished  {:9.1f} ms = {:7.2f} ms per run  {}\n", wall_ms,
               wall_ms / runs, machine_load());
    const double per_call = calls ? model_ms / static_cast<double>(calls) : 0.0;
    fmt::print("  floor: the fake model's time  {:9.1f} ms = {:7.2f} ms per call (summed)  {}\n",
               model_ms, per_call, machine_load());
    fmt::print("  overhead beyond the model call          {:7.2f} ms per run\n",
               wall_ms / runs - per_call);
    const double bare_ms = floor.at("ms").get<double>();
    fmt::print("  floor: the runs' {} bridge calls replayed at once  {:9.1f} ms = {:7.2f} ms per "
               "run ({} failed)  {}\n",
               floor.at("calls").get<int>(), bare_ms, bare_ms / runs, floor.at("failed").get<int>(),
               machine_load());
    fmt::print("  runs against their SQL and bridge floor  {:.2f}x (goal at most 2x)\n",
               bare_ms > 0 ? wall_ms / bare_ms : 0.0);
    fmt::print("  replayed calls {}\n", to_json_text(floor.at("counts")));
    const int writes = floor.at("writes").get<int>();
    const double commit_ms = synced_commit_ms(session);
    fmt::print(
        "  beside the floor: {} writes, at most one synced commit each for the runs, {:.2f} ms per "
        "commit now = {:.0f} ms in a row  {}\n",
        writes, commit_ms, writes * commit_ms, machine_load());
    const Json outcomes = page_value(session, "return window.__benchOutcomes;");
    const int failed_runs = runs - finished + failed;
    const int failed_calls = outcomes.at("failed").get<int>();
    const int failed_replays = floor.at("failed").get<int>();
    if (failed_calls > 0) {
        fmt::print("  errors of the runs' calls {}\n", to_json_text(outcomes.at("errors")));
    }
    if (failed_replays != 0) {
        fmt::print("  replay errors {}\n", to_json_text(floor.at("errors")));
    }
    const Result<double> ours =
        failed_runs > 0 || failed_calls > 0
            ? Result<double>(fail(
                  fmt::format("{} runs and {} of their calls failed", failed_runs, failed_calls)))
            : Result<double>(wall_ms);
    const Result<double> replayed =
        failed_replays == 0
            ? Result<double>(bare_ms)
            : Result<double>(fail(fmt::format("{} replayed calls failed", failed_replays)));
    tarn::bench::print_goal_row(
        {"a scheduled task run against its SQL and bridge floor", ours, replayed, 2.0});
}

// Records the longest gap between animation frames from now on.
constexpr const char* kFrameProbe = R"JS(
    const probe = { last: performance.now(), longest: 0, running: true };
    window.__benchFrames = probe;
    const tick = (now) => {
      probe.longest = Math.max(probe.longest, now - probe.last);
      probe.last = now;
      if (probe.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return null;)JS";

// The screen lists the `stored` tasks of the runs above and as many more as make `listed`.
void bench_screen(testing::AppSession& session, testing::ChatSession& chat, int stored,
                  int listed) {
    if (listed > stored) {
        store_tasks(chat, "listed", stored, listed - stored, false);
    }
    // The floor: the longest frame of the idle page over one second.
    page_value(session, kFrameProbe);
    std::this_thread::sleep_for(1s);
    const Json idle_frames = page_value(session, "return window.__benchFrames.longest;");
    page_value(session, "window.__benchFrames.longest = 0; return null;");
    const auto opened = Clock::now();
    chat.click_in(".main-header", "Tasks");
    // The list renders the rows in view; its count says how many it holds.
    const auto rows = fmt::format(
        "document.querySelector('[aria-label=\"Task list\"]')?.dataset.count === '{}' && "
        "document.querySelectorAll('.task-row').length > 0",
        listed);
    if (auto shown = session.wait_until(rows, 60s); !shown) {
        throw std::runtime_error("the list did not show every task: " + shown.error());
    }
    const double open_ms = millis_since(opened);
    const Json open_frames = page_value(session, "return window.__benchFrames.longest;");
    page_value(session, "window.__benchFrames.longest = 0; return null;");
    const auto filtered = Clock::now();
    page_value(session, R"JS(
        const input = document.querySelector('input[aria-label="Search tasks"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        setter.call(input, 'Task 49');
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return null;)JS");
    // The labels that hold "Task 49": 111 of 5,000 ("Task 49", "Task 490".., "Task 4900"..).
    int matching = 0;
    for (int i = 0; i < listed; ++i) {
        matching += std::to_string(i).starts_with("49") ? 1 : 0;
    }
    if (auto shown = session.wait_until(
            fmt::format(
                "document.querySelector('[aria-label=\"Task list\"]')?.dataset.count === '{}'",
                matching),
            60s);
        !shown) {
        throw std::runtime_error("the search did not filter: " + shown.error());
    }
    const double filter_ms = millis_since(filtered);
    const Json filter_frames = page_value(session, "window.__benchFrames.running = false; "
                                                   "return window.__benchFrames.longest;");
    fmt::print("task screen with {} tasks\n", listed);
    fmt::print("  open to every row shown       {:9.1f} ms, longest frame {:7.1f} ms  {}\n",
               open_ms, open_frames.get<double>(), machine_load());
    fmt::print("  search to filtered list       {:9.1f} ms, longest frame {:7.1f} ms  {}\n",
               filter_ms, filter_frames.get<double>(), machine_load());
    fmt::print("  floor: the idle page for 1 s          longest frame {:7.1f} ms  {}\n",
               idle_frames.get<double>(), machine_load());
    fmt::print("  goal: no frame over 100 ms\n");
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
        const int listed = argc > 2 ? std::atoi(argv[2]) : 5000;
        // The chats' folders lie in the home, as for a user, where the page's files are.
        auto session = tarn::bench::start_app_window(testing::FolderLayout::InHome);
        if (!session) {
            throw std::runtime_error(session.error());
        }
        testing::FakeModelProvider provider;
        testing::ChatSession chat(**session, provider);
        chat.open_main_screen();
        bench_runs(**session, chat, provider, runs);
        // The runs' tasks and the first run's.
        bench_screen(**session, chat, runs + 1, listed);
        (*session)->stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_tasks: %s\n", error.what());
        return 1;
    }
    return 0;
}
