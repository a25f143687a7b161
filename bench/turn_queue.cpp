// Figures for the turn queue and the turn checkpoints; prints, never asserts.
//   bench_turn_queue [cycles]
// A turn-queue change written to disk against its floor, one record of the change (the submitted
// prompt as a line of JSON) appended to a file and synced (goal: at most 2x), and checkpoints of
// 1,000 files one call each against one call for all (goal: at most 2x). A failed operation
// prints why instead of a figure.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/fs/write_descriptor.hpp"
#include "support/temp_dir.hpp"
#include "turns/checkpoints/capture.hpp"
#include "turns/checkpoints/restore.hpp"
#include "turns/queue/operations.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using Clock = std::chrono::steady_clock;
using tarn::bench::millis_since;
using tarn::bench::seconds_since;

constexpr int kConversations = 100;
constexpr int kQueuedEach = 50;
constexpr int kFiles = 1000;
constexpr std::size_t kFileBytes = 10 * 1024;

std::string conversation(int index) {
    return fmt::format("conversation-{:03}", index);
}

// One cycle on one conversation: a prompt submitted, the front read, the turn finished; only
// the submission changes what is saved. Answers the milliseconds per cycle, or the first failure.
Result<double> run_cycles(turns::queue::TurnQueueManager& manager, int cycles, bool persisted) {
    const turns::queue::SnapshotListener ignore = [](const turns::queue::TurnQueueSnapshot&) {};
    // Changes made in memory alone would not be in the store's files.
    auto core = manager.core();
    const auto start = Clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const auto id = conversation(cycle % kConversations);
        const auto content = fmt::format("follow-up prompt {}", cycle);
        if (persisted) {
            if (auto submitted = turns::queue::turn_queue_submit(
                    manager, ignore, id, content, turns::queue::TurnInputMode::Queue, std::nullopt);
                !submitted) {
                return fail(submitted.error());
            }
            (void)turns::queue::turn_queue_peek(manager, id);
            if (auto finished = turns::queue::turn_queue_finish(manager, ignore, id, "turn");
                !finished) {
                return fail(finished.error());
            }
        } else {
            (void)core.submit_with_metadata(id, content, turns::queue::TurnInputMode::Queue,
                                            std::nullopt);
            (void)core.peek(id);
            (void)core.finish_turn(id, "turn");
        }
    }
    const double elapsed = seconds_since(start);
    fmt::print("  {:<34} {:>8} cycles in {:8.3f} s = {:10.1f} cycles/s ({:.3f} ms each)  {}\n",
               persisted ? "submit/peek/finish, on disk" : "submit/peek/finish, memory only",
               cycles, elapsed, cycles / elapsed, elapsed * 1000 / cycles,
               tarn::bench::machine_load());
    return elapsed * 1000 / cycles;
}

// The floor of a change on disk: the submitted prompt as one line of JSON, appended and synced.
Result<double> appended_record_ms(const fs::path& folder, int cycles) {
    const auto path = folder / "floor.log";
    const auto start = Clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const turns::queue::TurnQueueItem item{
            fmt::format("{:08}-0000-4000-8000-000000000000", cycle),
            fmt::format("follow-up prompt {}", cycle),
            "2026-01-01T00:00:00.000000000+00:00",
            "2026-01-01T00:00:00.000000000+00:00",
            std::nullopt,
            std::nullopt};
        const std::string line = json::write(item).dump() + "\n";
        platform::fs::UniqueFd file(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (!file.valid()) {
            return fail(std::string("open: ") + std::strerror(errno));
        }
        TARN_CHECK(platform::fs::write_descriptor(file.get(), line));
        if (::fdatasync(file.get()) != 0) {
            return fail(std::string("fdatasync: ") + std::strerror(errno));
        }
    }
    return millis_since(start) / cycles;
}

// A store in `folder` of `kConversations` conversations with `kQueuedEach` queued prompts each.
turns::queue::TurnQueueManager filled_store(const fs::path& folder) {
    auto manager = turns::queue::TurnQueueManager::open(folder);
    if (!manager) {
        fmt::print(stderr, "cannot open the store: {}\n", manager.error());
        std::exit(1);
    }
    for (int c = 0; c < kConversations; ++c) {
        for (int p = 0; p < kQueuedEach; ++p) {
            (void)manager->core().submit_with_metadata(
                conversation(c), fmt::format("queued prompt {} of conversation {}", p, c),
                turns::queue::TurnInputMode::Queue, std::nullopt);
        }
    }
    (void)manager->compact();
    return std::move(*manager);
}

void bench_queue(int cycles) {
    tarn::testing::TempDir folder("tarn-bench-queue");
    auto manager = filled_store(folder.path());
    fmt::print("turn queue: {} conversations x {} queued prompts, store file {} KiB  {}\n",
               kConversations, kQueuedEach, fs::file_size(manager.file_path()) / 1024,
               tarn::bench::machine_load());
    {
        // A store of its own: prompts queued in memory alone are in no file the log follows.
        tarn::testing::TempDir memory_folder("tarn-bench-queue-memory");
        auto in_memory = filled_store(memory_folder.path());
        (void)run_cycles(in_memory, cycles * 20, false);
    }
    const auto ours = run_cycles(manager, cycles, true);
    const auto floor = appended_record_ms(folder.path(), cycles);
    tarn::bench::print_goal_row({"a turn-queue change, written to disk", ours, floor, 2.0});

    const auto start = Clock::now();
    auto reloaded = turns::queue::TurnQueueManager::open(folder.path());
    fmt::print("  {:<34} {:8.3f} ms  {}\n", "load at start (compacts the log)", millis_since(start),
               tarn::bench::machine_load());
}

void write_file(const fs::path& path, char fill) {
    std::ofstream(path, std::ios::binary) << std::string(kFileBytes, fill);
}

void bench_checkpoints() {
    tarn::testing::TempDir home("tarn-bench-checkpoints");
    const fs::path workspace = home / "workspace";
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        const auto path =
            workspace / fmt::format("dir-{:02}", i % 50) / fmt::format("file-{:04}.txt", i);
        fs::create_directories(path.parent_path());
        write_file(path, 'a');
        paths.push_back(path.string());
    }
    fmt::print("turn checkpoints: {} files of {} KiB  {}\n", kFiles, kFileBytes / 1024,
               tarn::bench::machine_load());

    auto measure = [&](const char* label, auto&& work) {
        const auto start = Clock::now();
        work();
        fmt::print("  {:<34} {:8.1f} ms  {}\n", label, millis_since(start),
                   tarn::bench::machine_load());
    };
    // A capture that fails or leaves out a file is no figure.
    auto timed_capture = [&](const char* label, const fs::path& turn,
                             const std::vector<std::vector<std::string>>& calls) -> Result<double> {
        const auto start = Clock::now();
        for (const auto& call : calls) {
            auto captured = turns::checkpoints::capture_turn_files(turn, call, workspace.string());
            if (!captured) {
                return fail(captured.error());
            }
            if (*captured != call.size()) {
                return fail(fmt::format("{} of {} files captured", *captured, call.size()));
            }
        }
        const double elapsed = millis_since(start);
        fmt::print("  {:<34} {:8.1f} ms  {}\n", label, elapsed, tarn::bench::machine_load());
        return elapsed;
    };
    const fs::path one_call = home / "checkpoints" / "c" / "one-call";
    const auto all_at_once = timed_capture("checkpoint, one call", one_call, {paths});
    for (const auto& path : paths) {
        write_file(path, 'b');
    }
    // The reply ends once its writes are done; the second restore finds the turn undone.
    const turns::checkpoints::ReplyEnd reply_ended =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    measure("restore",
            [&] { (void)turns::checkpoints::restore_turn_files(one_call, reply_ended); });
    measure("restore again (refused)",
            [&] { (void)turns::checkpoints::restore_turn_files(one_call, reply_ended); });

    // The interface checkpoints one file per tool call; every call rewrites the turn's index.
    const fs::path per_file = home / "checkpoints" / "c" / "per-file";
    std::vector<std::vector<std::string>> one_each;
    for (const auto& path : paths) {
        one_each.push_back({path});
    }
    const auto per_call = timed_capture("checkpoint, one call per file", per_file, one_each);
    tarn::bench::print_goal_row(
        {"checkpoints of 1,000 files, one call each", per_call, all_at_once, 2.0});
}

} // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
    bench_queue(cycles);
    bench_checkpoints();
    return 0;
}
