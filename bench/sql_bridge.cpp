// Rows per second of sqlite_select (row conversion and JSON encoding) against a bare sqlite3 loop
// over the same query, and the same select called from the page of the real application against
// the core. Prints figures and the goals; asserts nothing. The page part needs a display: run
// under `xvfb-run -a dbus-run-session --`.
#include <sqlite3.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "database/app_db.hpp"
#include "database/sessions/statements.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "support/app_session.hpp"

namespace {

namespace fs = std::filesystem;
using tarn::platform::sqlite::Connection;

constexpr int kRows = 100'000;
constexpr int kRounds = 5;
constexpr double kCoreGoal = 0.7; // of the bare loop
constexpr double kPageGoal = 2.0; // times the core, at most
constexpr const char* kQuery = "SELECT * FROM items ORDER BY id";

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

// The bridge writes the JSON answer straight from the statement; this is all sqlite_select does
// besides finding its session.
double bridge(Connection& db, std::uint64_t& checksum) {
    const double start = thread_seconds();
    auto rows = tarn::sqlite_service::select_sql(db, kQuery, {});
    const double elapsed = thread_seconds() - start;
    if (!rows) {
        std::fprintf(stderr, "bridge select failed: %s\n", rows.error().c_str());
        std::exit(1);
    }
    checksum += rows->size();
    return elapsed;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall time of the core select, best of kRounds: what the page's call is compared with.
double core_wall(Connection& db) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double start = wall_seconds();
        auto rows = tarn::sqlite_service::select_sql(db, kQuery, {});
        best = std::min(best, wall_seconds() - start);
        if (!rows) {
            std::fprintf(stderr, "bridge select failed: %s\n", rows.error().c_str());
            std::exit(1);
        }
    }
    return best;
}

// The page opens a session on the same file and times sqlite_select until it holds the rows.
std::optional<double> page_wall(const fs::path& database) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return std::nullopt;
    }
    auto session = tarn::testing::AppSession::start(
        {TARN_APP_BINARY,
         {"--automation"},
         "document.readyState === 'complete' && typeof window.__TARN_IPC__ === 'object'"});
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return std::nullopt;
    }
    auto outcome = (*session)->run(R"JS(
        const ipc = window.__TARN_IPC__;
        const [path, sql, rounds] = args;
        const { sessionId } = await ipc.invoke('sqlite_open', { path });
        let best = Infinity;
        let answer = [];
        for (let round = 0; round < rounds; round++) {
          const started = performance.now();
          answer = await ipc.invoke('sqlite_select', { sessionId, sql });
          best = Math.min(best, performance.now() - started);
        }
        await ipc.invoke('sqlite_close', { sessionId });
        // What the page spends on its own: parsing the answer's text.
        const text = JSON.stringify(answer);
        const parsing = performance.now();
        JSON.parse(text);
        return { best, rows: answer.length, parseMs: performance.now() - parsing,
                 mebibytes: text.length / 1048576 };
    )JS",
                                   tarn::Json::array({database.string(), kQuery, kRounds}));
    (*session)->stop();
    if (!outcome || !outcome->ok || outcome->value["rows"] != kRows) {
        std::fprintf(stderr, "the page could not select: %s\n",
                     outcome ? outcome->value.dump().c_str() : outcome.error().c_str());
        return std::nullopt;
    }
    std::printf("  the page's JSON.parse of the %.1f MiB answer: %.1f ms\n",
                outcome->value["mebibytes"].get<double>(), outcome->value["parseMs"].get<double>());
    return outcome->value["best"].get<double>() / 1000;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// Wall time of preparing a database file that does not exist yet (fresh schema and capture).
void report_fresh_prepare(const fs::path& dir) {
    const auto started = std::chrono::steady_clock::now();
    auto prepared = tarn::app_db::app_db_prepare(dir / "fresh.db", false);
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - started;
    if (!prepared) {
        std::fprintf(stderr, "app_db_prepare failed: %s\n", prepared.error().c_str());
        return;
    }
    std::printf("  app_db_prepare on a fresh file  %8.1f ms\n", took.count());
}

} // namespace

int main() {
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
        double best_bare = 1e9;
        double best_bridge = 1e9;
        // Warm the page cache once, then keep the best of several rounds of each.
        bare_loop(*db, checksum);
        for (int round = 0; round < kRounds; ++round) {
            best_bare = std::min(best_bare, bare_loop(*db, checksum));
            best_bridge = std::min(best_bridge, bridge(*db, checksum));
        }
        const double bare_rate = kRows / best_bare;
        const double bridge_rate = kRows / best_bridge;
        std::printf("sql_bridge: %d rows x 10 mixed columns, best of %d rounds (thread CPU time)\n",
                    kRows, kRounds);
        std::printf("  bare sqlite3 loop        %8.1f ms  %12.0f rows/s\n", best_bare * 1e3,
                    bare_rate);
        std::printf("  bridge select to JSON    %8.1f ms  %12.0f rows/s\n", best_bridge * 1e3,
                    bridge_rate);
        std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(checksum));
        const double core = core_wall(*db);
        const auto page = page_wall(dir / "bench.db");
        std::printf("  core select, wall time   %8.1f ms\n", core * 1e3);
        if (page) {
            std::printf("  sqlite_select from page  %8.1f ms  (until the page holds the rows)\n",
                        *page * 1e3);
        }
        std::printf("\nGoals\n");
        const double core_ratio = bridge_rate / bare_rate;
        std::printf("  core >= %.1fx the bare loop: %.2fx -> %s\n", kCoreGoal, core_ratio,
                    verdict(core_ratio >= kCoreGoal));
        if (page) {
            std::printf("  from the page within %.0fx of the core: %.2fx -> %s\n", kPageGoal,
                        *page / core, verdict(*page / core <= kPageGoal));
        } else {
            std::printf("  from the page within %.0fx of the core: not measured (no display)\n",
                        kPageGoal);
        }
    }
    report_fresh_prepare(dir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
