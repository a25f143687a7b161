// Rows per second of sqlite_select (row conversion and JSON encoding) against a bare sqlite3 loop
// over the same query, and the same select called from the page of the real application against
// the same JSON text carried into a bare WebKit page and parsed there, each split into its steps
// (the page's from one traced select: its body read from the one-time URL, then parsed; the
// floor's: the reply string received, then parsed); then how the window answers
// while the page's statement runs for about 2 s, against the same monitor at rest as the floor.
// The statement starts once the window has finished starting: the interface's own start-up
// (its database, first queries, background work) runs in the first seconds after the page is
// ready, and is watched and reported on its own.
// Figures are medians of kRounds rounds. Prints figures and the goals; asserts nothing. The page
// parts need a display: run under `xvfb-run -a dbus-run-session --`.
#include <sqlite3.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app_window.hpp"
#include "database/app_db.hpp"
#include "database/sessions/statements.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/runtime/heap.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "product/identity.hpp"
#include "sync/capture/capture.hpp"

namespace {

namespace fs = std::filesystem;
using tarn::bench::machine_load;
using tarn::bench::median;
using tarn::platform::sqlite::Connection;

constexpr int kRows = 100'000;
constexpr int kRounds = 5;
constexpr double kCoreGoal = 0.7; // of the bare loop
constexpr double kPageGoal = 1.2; // times the bare page taking in the same text, at most
constexpr const char* kQuery = "SELECT * FROM items ORDER BY id";
// One row, after counting to ?1.
constexpr const char* kLongQuery =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?1) "
    "SELECT count(*) AS c FROM n";
constexpr double kLongStatementSeconds = 2.0;
constexpr double kWindowGapGoalMs = 100;
constexpr const char* kFreshPrepareRow = "app database prepared on a fresh file";
constexpr const char* kWindowGapRow = "worst window gap while a page's statement runs";
constexpr const char* kStartingGapRow = "worst window gap while the window starts, at rest";

// CPU time of this thread, kernel time included: steadier than wall time on a busy machine.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void fill(Connection& db) {
    auto created = db.execute_script(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL, "
        "count INTEGER, flag INTEGER, created_at TEXT, weight REAL, tag TEXT, payload BLOB)");
    auto tx = tarn::platform::sqlite::Transaction::begin_immediate(db);
    auto insert = db.prepare("INSERT INTO items VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!created || !tx || !insert) {
        std::fprintf(stderr, "cannot prepare the benchmark database\n");
        std::exit(1);
    }
    const std::uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 255};
    const std::string body(120, 'b');
    for (int i = 0; i < kRows; ++i) {
        (void)insert->bind_int64(1, i + 1);
        (void)insert->bind_text(2, "Conversation title number " + std::to_string(i));
        (void)insert->bind_text(3, body);
        (void)insert->bind_double(4, i * 0.37);
        (void)insert->bind_int64(5, std::int64_t{i} * 1'000'003);
        (void)insert->bind_int64(6, i % 2);
        (void)insert->bind_text(7, "2024-05-01T12:34:56.789Z");
        if (i % 3 == 0) {
            (void)insert->bind_null(8);
        } else {
            (void)insert->bind_double(8, 1.0 / (i + 1));
        }
        (void)insert->bind_text(9, i % 5 == 0 ? "pinned" : "t");
        (void)insert->bind_blob(10, payload);
        (void)insert->step();
        (void)insert->reset();
    }
    (void)tx->commit();
}

// Reads every value of every row, as any consumer of the rows has to.
double bare_loop(Connection& db, std::uint64_t& checksum) {
    const double start = thread_seconds();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db.raw(), kQuery, -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                checksum += static_cast<std::uint64_t>(sqlite3_column_int64(statement, c));
                break;
            case SQLITE_FLOAT:
                checksum += static_cast<std::uint64_t>(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                (void)sqlite3_column_text(statement, c);
                checksum += static_cast<std::uint64_t>(sqlite3_column_bytes(statement, c));
                break;
            case SQLITE_BLOB:
                (void)sqlite3_column_blob(statement, c);
                checksum += static_cast<std::uint64_t>(sqlite3_column_bytes(statement, c));
                break;
            default:
                ++checksum;
            }
        }
    }
    sqlite3_finalize(statement);
    return thread_seconds() - start;
}

// The parts of the JSON answer, kept as the page's reads keep them until taken.
std::vector<std::string> select_parts(Connection& db) {
    std::vector<std::string> parts;
    const auto selected = tarn::database::sessions::select_sql(
        db, kQuery, {}, [&parts](std::string part) { parts.push_back(std::move(part)); });
    if (!selected) {
        std::fprintf(stderr, "bridge select failed: %s\n", selected.error().c_str());
        std::exit(1);
    }
    return parts;
}

// The bridge writes the JSON answer straight from the statement; this is all sqlite_select does
// besides finding its session.
double bridge(Connection& db, std::uint64_t& checksum) {
    const double start = thread_seconds();
    const auto parts = select_parts(db);
    const double elapsed = thread_seconds() - start;
    for (const auto& part : parts) {
        checksum += part.size();
    }
    return elapsed;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall time of the core select, median of kRounds; its answer is written to `answer`.
double core_wall(Connection& db, const fs::path& answer) {
    std::vector<double> times;
    std::vector<std::string> parts;
    for (int round = 0; round < kRounds; ++round) {
        const double start = wall_seconds();
        parts = select_parts(db);
        times.push_back(wall_seconds() - start);
    }
    std::ofstream file(answer, std::ios::binary);
    for (const auto& part : parts) {
        file << part;
    }
    return median(times);
}

// The floor's medians: taking in the text and parsing it, and the part until the text is in.
struct BarePage {
    double seconds = 0;
    double received_seconds = 0;
};

// The floor of the page's select: the bare echo window's page takes in the same JSON text from
// its native side, as the answer of a script message, and parses it. Median of kRounds, after one
// round that reads the file.
std::optional<BarePage> bare_page_wall(const fs::path& answer) {
    auto session =
        tarn::testing::AppSession::start({std::string(TARN_BENCH_APP_DIR) + "/ipc_echo_app",
                                          {"--automation"},
                                          "document.readyState === 'complete'"});
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return std::nullopt;
    }
    auto outcome = (*session)->run(R"JS(
        const [path, rounds] = args;
        const channel = window.webkit.messageHandlers.file;
        let rows = JSON.parse(await channel.postMessage(path)).length;
        const times = [];
        const received = [];
        for (let round = 0; round < rounds; round++) {
          const started = performance.now();
          const text = await channel.postMessage(path);
          received.push(performance.now() - started);
          rows = JSON.parse(text).length;
          times.push(performance.now() - started);
        }
        const middle = (values) => values.sort((a, b) => a - b)[Math.floor(rounds / 2)];
        return { median: middle(times), received: middle(received), rows };
    )JS",
                                   tarn::Json::array({answer.string(), kRounds}));
    (*session)->stop();
    if (!outcome || !outcome->ok || outcome->value["rows"] != kRows) {
        std::fprintf(stderr, "the bare page could not parse the answer: %s\n",
                     outcome ? outcome->value.dump().c_str() : outcome.error().c_str());
        return std::nullopt;
    }
    return BarePage{outcome->value["median"].get<double>() / 1000,
                    outcome->value["received"].get<double>() / 1000};
}

// The page opens files only inside the application's folder: `database` copied there, and the
// location the page opens it by.
std::optional<std::string> copy_to_app_folder(const tarn::testing::AppSession& session,
                                              const fs::path& database) {
    const fs::path folder = session.desktop().config_home() / tarn::product::kIdentifier;
    std::error_code error;
    fs::create_directories(folder, error);
    auto db = Connection::open(database, {});
    const auto copied =
        db ? db->execute_script("VACUUM INTO '" + (folder / database.filename()).string() + "'")
           : tarn::Status(tarn::fail(db.error()));
    if (!copied) {
        std::fprintf(stderr, "cannot copy %s into the app's folder: %s\n", database.c_str(),
                     copied.error().c_str());
        return std::nullopt;
    }
    return "sqlite:" + database.filename().string();
}

// The page opens a session on the same file and times sqlite_select until it holds the rows:
// median of kRounds after one round to warm up.
std::optional<double> page_wall(const fs::path& database) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return std::nullopt;
    }
    auto session = tarn::bench::start_app_window();
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return std::nullopt;
    }
    const auto location = copy_to_app_folder(**session, database);
    if (!location) {
        return std::nullopt;
    }
    auto outcome = (*session)->run(R"JS(
        const ipc = window.__TARN_IPC__;
        const [path, sql, rounds] = args;
        const { sessionId } = await ipc.invoke('sqlite_open', { path });
        let answer = await ipc.invoke('sqlite_select', { sessionId, sql });
        const times = [];
        for (let round = 0; round < rounds; round++) {
          const started = performance.now();
          answer = await ipc.invoke('sqlite_select', { sessionId, sql });
          times.push(performance.now() - started);
        }
        // One more round traced: the bridge fetches the answer's one-time URL once its first
        // part is written, reads the body while the core writes the rest, and parses it.
        const getReader = ReadableStream.prototype.getReader;
        let body = null;
        ReadableStream.prototype.getReader = function (...options) {
          const reader = getReader.apply(this, options);
          const started = performance.now();
          const read = reader.read.bind(reader);
          reader.read = async () => {
            const piece = await read();
            if (piece.done) body = { started, read: performance.now() };
            return piece;
          };
          return reader;
        };
        const traced = performance.now();
        answer = await ipc.invoke('sqlite_select', { sessionId, sql });
        const held = performance.now();
        ReadableStream.prototype.getReader = getReader;
        const trace = body && { started: body.started - traced, read: body.read - body.started,
                                parsed: held - body.read };
        await ipc.invoke('sqlite_close', { sessionId });
        times.sort((a, b) => a - b);
        // What the page spends on its own: parsing the answer's text.
        const text = JSON.stringify(answer);
        const parsing = performance.now();
        JSON.parse(text);
        return { median: times[Math.floor(rounds / 2)], rows: answer.length,
                 parseMs: performance.now() - parsing, mebibytes: text.length / 1048576, trace };
    )JS",
                                   tarn::Json::array({*location, kQuery, kRounds}));
    (*session)->stop();
    if (!outcome || !outcome->ok || outcome->value["rows"] != kRows) {
        std::fprintf(stderr, "the page could not select: %s\n",
                     outcome ? outcome->value.dump().c_str() : outcome.error().c_str());
        return std::nullopt;
    }
    std::printf("  the page's JSON.parse of the %.1f MiB answer: %.1f ms  %s\n",
                outcome->value["mebibytes"].get<double>(), outcome->value["parseMs"].get<double>(),
                machine_load().c_str());
    if (const auto& trace = outcome->value["trace"]; trace.is_object()) {
        std::printf("  trace of one select from the page: the answer's body starts %.1f ms after "
                    "the call, is read in %.1f ms (the core writes it meanwhile) and parsed in "
                    "%.1f ms  %s\n",
                    trace["started"].get<double>(), trace["read"].get<double>(),
                    trace["parsed"].get<double>(), machine_load().c_str());
    }
    return outcome->value["median"].get<double>() / 1000;
}

// The count kLongQuery needs to run for about kLongStatementSeconds on this machine.
long long long_statement_count(Connection& db) {
    constexpr long long kProbe = 1'000'000;
    auto statement = db.prepare(kLongQuery);
    if (!statement || !statement->bind_int64(1, kProbe)) {
        std::fprintf(stderr, "cannot prepare the long statement\n");
        std::exit(1);
    }
    const double start = wall_seconds();
    (void)statement->step();
    const double took = wall_seconds() - start;
    return static_cast<long long>(kProbe * kLongStatementSeconds / std::max(took, 1e-6));
}

// How the window answers while the page's statement runs: the worst gap between painted frames
// and the worst round trip of a command of the window's own thread, pinged all along; then the
// same monitor with the page at rest for as long, as the floor. Before the statement the same
// monitor watches the window at rest for as long, while the interface finishes starting.
void long_statement_gaps(const fs::path& database, long long count) {
    const char* display = std::getenv("DISPLAY");
    std::printf("\nWindow while a ~%.0f s statement runs (count to %lld)\n", kLongStatementSeconds,
                count);
    const auto failed = [](const std::string& why) {
        tarn::bench::print_figure(kStartingGapRow, tarn::fail(why));
        tarn::bench::print_goal_row(
            {kWindowGapRow, tarn::fail(why), tarn::fail(why), kWindowGapGoalMs, true});
    };
    if (display == nullptr || *display == '\0') {
        std::printf("  not measured (no display)\n");
        failed("no display");
        return;
    }
    auto session = tarn::bench::start_app_window();
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        failed(session.error());
        return;
    }
    const auto location = copy_to_app_folder(**session, database);
    if (!location) {
        failed("the database could not be copied to the app's folder");
        return;
    }
    auto outcome = (*session)->run(
        R"JS(
        const ipc = window.__TARN_IPC__;
        const [path, sql, count, settleMs] = args;
        const { sessionId } = await ipc.invoke('sqlite_open', { path });
        const watch = async (work) => {
          let stop = false;
          let worstFrame = 0;
          let last = performance.now();
          const frame = (now) => {
            worstFrame = Math.max(worstFrame, now - last);
            last = now;
            if (!stop) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
          let worstPing = 0;
          let pings = 0;
          const pinging = (async () => {
            while (!stop) {
              const sent = performance.now();
              await ipc.invoke('app_get_host_platform');
              worstPing = Math.max(worstPing, performance.now() - sent);
              pings++;
              await new Promise((resolve) => setTimeout(resolve, 5));
            }
          })();
          const started = performance.now();
          await work();
          const took = performance.now() - started;
          stop = true;
          await pinging;
          return { took, worstFrame, worstPing, pings };
        };
        const starting = await watch(() => new Promise((resolve) => setTimeout(resolve, settleMs)));
        const during = await watch(() => ipc.invoke('sqlite_select', { sessionId, sql, values: [count] }));
        const atRest = await watch(() => new Promise((resolve) => setTimeout(resolve, during.took)));
        await ipc.invoke('sqlite_close', { sessionId });
        return { starting, during, atRest };
    )JS",
        tarn::Json::array({*location, kLongQuery, count, kLongStatementSeconds * 1000}));
    (*session)->stop();
    if (!outcome || !outcome->ok) {
        std::fprintf(stderr, "the page could not run the long statement: %s\n",
                     outcome ? outcome->value.dump().c_str() : outcome.error().c_str());
        failed("the page could not run the long statement");
        return;
    }
    const auto& starting = outcome->value["starting"];
    const auto& during = outcome->value["during"];
    const auto& rest = outcome->value["atRest"];
    const auto line = [](const char* name, const tarn::Json& figures) {
        std::printf("  %-26s %7.0f ms  worst frame gap %7.1f ms  worst window round trip %7.1f ms"
                    "  (%d pings)  %s\n",
                    name, figures["took"].get<double>(), figures["worstFrame"].get<double>(),
                    figures["worstPing"].get<double>(), figures["pings"].get<int>(),
                    machine_load().c_str());
    };
    line("window starting, at rest", starting);
    line("statement running", during);
    line("floor: page at rest", rest);
    const double worst =
        std::max(during["worstFrame"].get<double>(), during["worstPing"].get<double>());
    std::printf("  goal: no frame gap or window round trip over %.0f ms while it runs: %.1f ms "
                "-> %s  %s\n",
                kWindowGapGoalMs, worst, worst <= kWindowGapGoalMs ? "met" : "MISSED",
                machine_load().c_str());
    tarn::bench::print_figure(kStartingGapRow, std::max(starting["worstFrame"].get<double>(),
                                                        starting["worstPing"].get<double>()));
    tarn::bench::print_goal_row({kWindowGapRow, worst, 0.0, kWindowGapGoalMs, true});
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// Wall time of preparing a database file that does not exist yet (fresh schema and capture).
void report_fresh_prepare(const fs::path& dir) {
    const auto started = std::chrono::steady_clock::now();
    auto prepared = tarn::database::app_db_prepare(dir / "fresh.db", false,
                                                   tarn::sync::capture::rebuild_sync_capture);
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - started;
    if (!prepared) {
        std::fprintf(stderr, "app_db_prepare failed: %s\n", prepared.error().c_str());
        tarn::bench::print_figure(kFreshPrepareRow, tarn::fail(prepared.error()));
        return;
    }
    std::printf("  app_db_prepare on a fresh file  %8.1f ms  %s\n", took.count(),
                machine_load().c_str());
    tarn::bench::print_figure(kFreshPrepareRow, took.count());
}

} // namespace

int main() {
    // The core runs with the heap the application sets.
    tarn::platform::runtime::keep_freed_heap_for_reuse();
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const fs::path dir(pattern);
    {
        auto db = Connection::open(dir / "bench.db",
                                   {.journal_mode = tarn::platform::sqlite::JournalMode::Wal});
        if (!db) {
            std::fprintf(stderr, "cannot open the benchmark database: %s\n", db.error().c_str());
            return 1;
        }
        fill(*db);

        std::uint64_t checksum = 0;
        std::vector<double> bare_times;
        std::vector<double> bridge_times;
        // Warm the page cache once, then take the median of several rounds of each, in turns.
        bare_loop(*db, checksum);
        for (int round = 0; round < kRounds; ++round) {
            bare_times.push_back(bare_loop(*db, checksum));
            bridge_times.push_back(bridge(*db, checksum));
        }
        const double bare_time = median(bare_times);
        const double bridge_time = median(bridge_times);
        const double bare_rate = kRows / bare_time;
        const double bridge_rate = kRows / bridge_time;
        std::printf("sql_bridge: %d rows x 10 mixed columns, median of %d rounds (thread CPU "
                    "time)\n",
                    kRows, kRounds);
        std::printf("  bare sqlite3 loop        %8.1f ms  %12.0f rows/s  %s\n", bare_time * 1e3,
                    bare_rate, machine_load().c_str());
        std::printf("  bridge select to JSON    %8.1f ms  %12.0f rows/s  %s\n", bridge_time * 1e3,
                    bridge_rate, machine_load().c_str());
        std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(checksum));
        const fs::path answer = dir / "answer.json";
        const double core = core_wall(*db, answer);
        std::printf("  core select, wall time   %8.1f ms  %s\n", core * 1e3,
                    machine_load().c_str());
        const auto page = page_wall(dir / "bench.db");
        const auto bare_page = page ? bare_page_wall(answer) : std::nullopt;
        const double page_seconds = page.value_or(0);
        const double bare_page_seconds = bare_page ? bare_page->seconds : 0;
        if (page) {
            std::printf(
                "  sqlite_select from page  %8.1f ms  (until the page holds the rows)  %s\n",
                page_seconds * 1e3, machine_load().c_str());
        }
        if (bare_page) {
            std::printf("  floor: bare page parses the same text  %8.1f ms  %s\n",
                        bare_page_seconds * 1e3, machine_load().c_str());
        }
        if (bare_page) {
            // The page reads an answer this large from a one-time URL, the floor as a reply string.
            const double received = bare_page->received_seconds;
            std::printf("  floor's split: the text received as a reply string in %.1f ms, parsed "
                        "in %.1f ms  %s\n",
                        received * 1e3, (bare_page_seconds - received) * 1e3,
                        machine_load().c_str());
        }
        std::printf("\nGoals\n");
        const double core_ratio = bridge_rate / bare_rate;
        std::printf("  core >= %.1fx the bare loop: %.2fx -> %s  %s\n", kCoreGoal, core_ratio,
                    verdict(core_ratio >= kCoreGoal), machine_load().c_str());
        // The rate goal as a time: at most 1 / kCoreGoal of the bare loop's time.
        tarn::bench::print_goal_row({"sqlite_select rows to JSON vs a bare sqlite3 loop",
                                     bridge_time * 1e3, bare_time * 1e3, 1 / kCoreGoal});
        tarn::bench::print_goal_row({"sqlite_select from the page vs a bare page parsing it",
                                     page ? tarn::Result<double>(page_seconds * 1e3)
                                          : tarn::fail("the page's select was not measured"),
                                     bare_page ? tarn::Result<double>(bare_page_seconds * 1e3)
                                               : tarn::fail("the bare page was not measured"),
                                     kPageGoal});
        if (page && bare_page) {
            const double ratio = page_seconds / bare_page_seconds;
            std::printf("  from the page within %.1fx of the bare page taking in the same text: "
                        "%.2fx (%.2fx of the core) -> %s  %s\n",
                        kPageGoal, ratio, page_seconds / core, verdict(ratio <= kPageGoal),
                        machine_load().c_str());
        } else {
            std::printf(
                "  from the page within %.1fx of the bare page taking in the same text: not "
                "measured (no display)\n",
                kPageGoal);
        }
    }
    {
        auto db = Connection::open(dir / "long.db", {});
        if (!db) {
            std::fprintf(stderr, "cannot open the long statement's database: %s\n",
                         db.error().c_str());
            return 1;
        }
        long_statement_gaps(dir / "long.db", long_statement_count(*db));
    }
    report_fresh_prepare(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
