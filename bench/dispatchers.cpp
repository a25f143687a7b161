// Figures for the job dispatchers; prints, never asserts.
//   bench_dispatchers
// One scheduler pass over 10,000 jobs of which 1,000 are due, against the same rows inserted by
// one bare INSERT … SELECT; folder change detection over 50,000 files after one change, against
// a bare recursive stat walk of the same tree.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "jobs/folder_triggers/changes.hpp"
#include "jobs/folder_triggers/snapshot.hpp"
#include "jobs/scheduler/claim.hpp"
#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using Steady = std::chrono::steady_clock;
using tarn::bench::millis_since;

// Runs two independent benchmarks one after the other, each timing the tarn code once and then a
// bare equivalent on equal data as its floor. The data is built before the clock starts, and the
// result is checked against a count known from the setup: 1,000 dispatches, or one change. A wrong
// count or a failed pass turns the figure row into an error, while the plain timing lines above it
// are still printed. The job and file totals are also spelled out in the row labels, so changing
// them here means changing the labels too.
constexpr int kJobs = 10000;
constexpr int kDueJobs = 1000;
constexpr int kFiles = 50000;
constexpr int kFilesPerFolder = 100;

void add_jobs(platform::sqlite::Connection& db) {
    // One transaction around all the inserts; without it SQLite would commit after each of the
    // 10,000 statements and the setup would be far slower.
    testing::exec(db, "BEGIN");
    for (int i = 0; i < kJobs; ++i) {
        // Jobs 0 to 999 get a run time in January 2026 and the rest one in January 2027, on either
        // side of the 1 June 2026 that both the pass and the floor take as now.
        const bool due = i < kDueJobs;
        testing::exec(
            db, fmt::format("INSERT INTO scheduled_jobs (id, label, job_kind, "
                            "trigger_kind, cron_expression, next_run_at) VALUES "
                            "('job-{0}', 'Job {0}', 'prompt', 'cron', '* * * * *', '{1}')",
                            i, due ? "2026-01-01T00:00:00.000Z" : "2027-01-01T00:00:00.000Z"));
    }
    testing::exec(db, "COMMIT");
}

void bench_scheduler_pass() {
    // Two databases filled with the same rows, so the floor's insert does not meet dispatches the
    // pass has already written.
    testing::SyncTestDb pass_db;
    testing::SyncTestDb floor_db;
    auto pass_connection = pass_db.connect();
    auto floor_connection = floor_db.connect();
    add_jobs(pass_connection);
    add_jobs(floor_connection);
    // A fixed moment instead of the wall clock, so the number of due jobs stays at 1,000 on
    // whatever day this runs.
    const jobs::Clock clock = [] {
        return std::chrono::sys_days(std::chrono::year(2026) / 6 / 1) + std::chrono::hours(0);
    };
    auto start = Steady::now();
    auto pass = jobs::scheduler::claim_due_dispatches(pass_db.file(), clock);
    const double pass_ms = millis_since(start);
    start = Steady::now();
    // The cut-off is the clock's moment written as text. Timestamps of one fixed width, all in
    // UTC, sort as strings in time order, so the comparison picks the same 1,000 rows.
    testing::exec(floor_connection,
                  "BEGIN; INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, "
                  "payload_json, trigger_kind, scheduled_for) SELECT 'd-' || id, id, label, "
                  "job_kind, payload_json, trigger_kind, next_run_at FROM scheduled_jobs WHERE "
                  "enabled = 1 AND next_run_at <= '2026-06-01T00:00:00.000Z'; COMMIT");
    const double floor_ms = millis_since(start);
    fmt::print("scheduler pass, {} jobs, {} due (goal: one pass, one row per due job)  {}\n", kJobs,
               kDueJobs, tarn::bench::machine_load());
    fmt::print("  claim_due_dispatches        {:9.2f} ms  ({} dispatches)  {}\n", pass_ms,
               pass ? pass->dispatch_ids.size() : 0, tarn::bench::machine_load());
    fmt::print("  floor: one INSERT … SELECT  {:9.2f} ms  {}\n", floor_ms,
               tarn::bench::machine_load());
    Result<double> ours = pass_ms;
    // The time stands as a figure if the pass claimed exactly the due jobs. With 999 claimed, the
    // row would carry "999 dispatches for 1000 due jobs" instead of milliseconds.
    if (!pass) {
        ours = fail(pass.error());
    } else if (pass->dispatch_ids.size() != static_cast<std::size_t>(kDueJobs)) {
        ours =
            fail(fmt::format("{} dispatches for {} due jobs", pass->dispatch_ids.size(), kDueJobs));
    }
    tarn::bench::print_figure_row("scheduler pass over 10,000 jobs vs one INSERT … SELECT", ours,
                                  floor_ms);
}

std::uint64_t bare_stat_walk(const fs::path& root) {
    std::uint64_t bytes = 0;
    // The sizes are summed and returned so that the walk has a result to print. For the tree built
    // below that is 238,897 bytes: 238,890 digits written as file contents, plus the 7 letters
    // appended to one file.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            bytes += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return bytes;
}

void bench_change_detection() {
    testing::TempDir dir("tarn-bench-folder");
    for (int i = 0; i < kFiles; ++i) {
        // Integer division puts 100 files in a folder: 0 to 99 go to d000, and file 49,999 goes to
        // d499. The folder is created when its first file comes up.
        const auto folder = dir.path() / fmt::format("d{:03}", i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0) {
            fs::create_directories(folder);
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any scan looks at the file.
        std::ofstream(folder / fmt::format("f{}.txt", i)) << i;
    }
    jobs::folder_triggers::FolderTask task;
    task.id = "bench";
    task.trigger.include = {"**/*.txt"};
    const auto baseline = jobs::folder_triggers::scan_task_snapshot(dir.path(), task);
    // Appended after the baseline scan and before the timed one. f0.txt grows from 1 byte to 8, so
    // its size differs as well as its modification time.
    std::ofstream(dir.path() / "d000" / "f0.txt", std::ios::app) << "changed";

    auto start = Steady::now();
    // The baseline scan has already walked this tree, so neither this scan nor the stat walk after
    // it is the first to read it.
    const auto current = jobs::folder_triggers::scan_task_snapshot(dir.path(), task);
    std::uint64_t ignored = 0;
    const auto changes =
        jobs::folder_triggers::diff_task_snapshots(baseline, current, task, ignored);
    const double detect_ms = millis_since(start);
    start = Steady::now();
    const auto bytes = bare_stat_walk(dir.path());
    const double floor_ms = millis_since(start);
    fmt::print(
        "folder change detection, {} files, one changed (goal: close to the stat walk)  {}\n",
        kFiles, tarn::bench::machine_load());
    fmt::print("  scan + diff                 {:9.2f} ms  ({} change)  {}\n", detect_ms,
               changes.size(), tarn::bench::machine_load());
    fmt::print("  floor: bare recursive stat  {:9.2f} ms  ({} bytes)  {}\n", floor_ms, bytes,
               tarn::bench::machine_load());
    Result<double> ours = detect_ms;
    // Both a missed change and a spurious one void the figure, since a quick scan with the wrong
    // answer says nothing about speed.
    if (changes.size() != 1) {
        ours = fail(fmt::format("{} changes found for one changed file", changes.size()));
    }
    tarn::bench::print_figure_row("folder change in 50,000 files vs a bare stat walk", ours,
                                  floor_ms);
}

} // namespace

int main() {
    bench_scheduler_pass();
    bench_change_detection();
    return 0;
}
