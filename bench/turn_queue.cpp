// Figures for the turn queue and the turn checkpoints; prints, never asserts.
//   bench_turn_queue [cycles]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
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

// One cycle on one conversation: a prompt submitted, the front read, the turn finished.
void run_cycles(turns::queue::TurnQueueManager& manager, int cycles, bool persisted) {
    const turns::queue::SnapshotListener ignore = [](const turns::queue::TurnQueueSnapshot&) {};
    auto& core = manager.core();
    const auto start = Clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const auto id = conversation(cycle % kConversations);
        const auto content = fmt::format("follow-up prompt {}", cycle);
        if (persisted) {
            (void)turns::queue::turn_queue_submit(manager, ignore, id, content,
                                                  turns::queue::TurnInputMode::Queue, std::nullopt);
            (void)turns::queue::turn_queue_peek(manager, id);
            (void)turns::queue::turn_queue_finish(manager, ignore, id, "turn");
        } else {
            (void)core.submit_with_metadata(id, content, turns::queue::TurnInputMode::Queue,
                                            std::nullopt);
            (void)core.peek(id);
            (void)core.finish_turn(id, "turn");
        }
    }
    const double elapsed = seconds_since(start);
    fmt::print("  {:<34} {:>8} cycles in {:8.3f} s = {:10.1f} cycles/s ({:.3f} ms each)  {}\n",
               persisted ? "submit/peek/finish, file written" : "submit/peek/finish, memory only",
               cycles, elapsed, cycles / elapsed, elapsed * 1000 / cycles,
               tarn::bench::machine_load());
}

void bench_queue(int cycles) {
    tarn::testing::TempDir folder("tarn-bench-queue");
    auto manager = turns::queue::TurnQueueManager::open(folder.path());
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
    (void)manager->persist_core(manager->core());
    fmt::print("turn queue: {} conversations x {} queued prompts, store file {} KiB  {}\n",
               kConversations, kQueuedEach, fs::file_size(manager->file_path()) / 1024,
               tarn::bench::machine_load());
    run_cycles(*manager, cycles * 20, false);
    run_cycles(*manager, cycles, true);

    const auto start = Clock::now();
    auto reloaded = turns::queue::TurnQueueManager::open(folder.path());
    fmt::print("  {:<34} {:8.3f} ms  {}\n", "load at start", millis_since(start),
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
    const fs::path one_call = home / "checkpoints" / "c" / "one-call";
    measure("checkpoint, one call", [&] {
        (void)turns::checkpoints::capture_turn_files(one_call, paths, workspace.string());
    });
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
    measure("checkpoint, one call per file", [&] {
        for (const auto& path : paths) {
            (void)turns::checkpoints::capture_turn_files(per_file, {path}, workspace.string());
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
    bench_queue(cycles);
    bench_checkpoints();
    return 0;
}
