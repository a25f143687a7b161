#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/fs/atomic_write.hpp"
#include "queue_fixture.hpp"
#include "support/process.hpp"
#include "turns/queue/store_file.hpp"

namespace tarn::turns::queue {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

constexpr const char* kChildFolderVariable = "TARN_TURN_QUEUE_WRITER_FOLDER";
constexpr const char* kSubmitterFolderVariable = "TARN_TURN_QUEUE_SUBMITTER_FOLDER";
constexpr int kProgressFd = 3;

// Two versions of the store, each a valid file of about a megabyte with its own items; the
// writer alternates between them so the text is all it spends time on.
std::array<std::string, 2> store_versions() {
    std::array<std::string, 2> versions;
    for (std::size_t version = 0; version < versions.size(); ++version) {
        PersistedTurnQueues saved;
        auto& items = saved.queues["c"];
        for (int item = 0; item < 16; ++item) {
            items.push_back(
                {fmt::format("v{}-{}", version, item),
                 fmt::format("v{} item {} {}", version, item, std::string(64 * 1024, 'x')),
                 "2024-05-01T09:30:00+00:00", "2024-05-01T09:30:00+00:00", std::nullopt,
                 std::nullopt});
        }
        versions[version] = *render_store_file(saved);
    }
    return versions;
}

std::size_t version_of(const TurnQueueManager& manager) {
    const auto queued = manager.core().snapshot("c").queued;
    return queued.size() == 16 && queued.back().content.starts_with("v1 ") ? 1 : 0;
}

void report_progress(std::size_t finished) {
    const auto line = fmt::format("{}\n", finished);
    if (::write(kProgressFd, line.data(), line.size()) < 0) {
        std::_Exit(4);
    }
}

// The child: writes the two versions in turn, the way the store replaces its file, and reports
// the number of finished writes on fd 3, until it is killed.
[[noreturn]] void write_until_killed(const char* folder) {
    const auto versions = store_versions();
    const auto file = fs::path(folder) / kStoreFileName;
    for (std::size_t written = 0;; ++written) {
        if (!platform::fs::write_file_atomic(file, versions[written % 2])) {
            std::_Exit(3);
        }
        report_progress(written + 1);
    }
}

// The child: submits "change 1", "change 2", ... through the store, each large enough that a
// kill often lands inside its write, and reports each one answered on fd 3, until it is killed.
[[noreturn]] void submit_until_killed(const char* folder) {
    auto manager = TurnQueueManager::open(folder);
    if (!manager) {
        std::_Exit(3);
    }
    const SnapshotListener ignore = [](const TurnQueueSnapshot&) {};
    const std::string padding(32 * 1024, 'p');
    for (std::size_t finished = 0;; ++finished) {
        if (!turn_queue_submit(*manager, ignore, "c",
                               fmt::format("change {} {}", finished + 1, padding),
                               TurnInputMode::Queue, std::nullopt)) {
            std::_Exit(3);
        }
        report_progress(finished + 1);
    }
}

class ChildDispatcher final : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* folder = std::getenv(kChildFolderVariable)) {
            write_until_killed(folder);
        }
        if (const char* folder = std::getenv(kSubmitterFolderVariable)) {
            submit_until_killed(folder);
        }
    }
};

[[maybe_unused]] const auto* const dispatcher =
    ::testing::AddGlobalTestEnvironment(new ChildDispatcher);

tarn::testing::ChildProcess start_child(const char* variable, const fs::path& folder) {
    auto environment = tarn::testing::current_environment();
    environment.insert_or_assign(variable, folder.string());
    auto writer = tarn::testing::ChildProcess::spawn({.argv = {"/proc/self/exe"},
                                                      .environment = std::move(environment),
                                                      .log_file = std::nullopt,
                                                      .captured_output = kProgressFd});
    if (!writer) {
        throw std::runtime_error(writer.error());
    }
    return std::move(*writer);
}

// Reads progress lines; answers the last count seen, stopping once it reaches `until` (or at the
// end of the stream when `until` is 0).
std::size_t read_progress(tarn::testing::ChildProcess& writer, std::size_t until) {
    std::size_t last = 0;
    while (until == 0 || last < until) {
        const auto line = writer.read_line(std::chrono::seconds(60));
        if (!line) {
            return last;
        }
        last = std::stoul(*line);
    }
    return last;
}

// The store file is rewritten while this process kills the writer at an arbitrary moment,
// again and again: every time, the file left must be one complete version.
TEST(TurnQueueCrash, KilledWriterLeavesAReadableStore) {
    testing::QueueFixture fixture;
    const auto versions = store_versions();
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        auto writer = start_child(kChildFolderVariable, fixture.folder());
        const auto seen = read_progress(writer, 1);
        ASSERT_GE(seen, 1u) << "the writer made no progress";
        // Let it run on for a random while, so the kill is not tied to the end of a write.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(random)));
        ::kill(writer.pid(), SIGKILL);
        ASSERT_EQ(writer.wait_for_exit(std::chrono::seconds(60)), 128 + SIGKILL)
            << "the writer stopped on its own";
        const auto finished = std::max(seen, read_progress(writer, 0));

        fixture.restart();
        ASSERT_TRUE(testing::corrupt_copies(fixture.folder()).empty());
        // The start cleared away the temporary file of the write that was cut off.
        EXPECT_EQ(std::distance(fs::directory_iterator(fixture.folder()), fs::directory_iterator()),
                  1);
        const auto version = version_of(fixture.manager());
        // The last finished write, or the one in flight when the kill came.
        EXPECT_TRUE(version == (finished - 1) % 2 || version == finished % 2);
        EXPECT_TRUE(file_text(fixture.file()) == versions[version]);
    }
}

// Changes are appended to the log while this process kills the submitter at an arbitrary moment:
// every change it was answered for is back after the start, in order, and the one in flight is
// either whole or absent.
TEST(TurnQueueCrash, KilledSubmitterKeepsEveryAnsweredChange) {
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        testing::QueueFixture fixture;
        auto submitter = start_child(kSubmitterFolderVariable, fixture.folder());
        const auto seen = read_progress(submitter, 1);
        ASSERT_GE(seen, 1u) << "the submitter made no progress";
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(random)));
        ::kill(submitter.pid(), SIGKILL);
        ASSERT_EQ(submitter.wait_for_exit(std::chrono::seconds(60)), 128 + SIGKILL)
            << "the submitter stopped on its own";
        const auto finished = std::max(seen, read_progress(submitter, 0));

        fixture.restart();
        const auto queued = turn_queue_snapshot(fixture.manager(), "c").queued;
        ASSERT_TRUE(queued.size() == finished || queued.size() == finished + 1)
            << queued.size() << " of " << finished;
        for (std::size_t index = 0; index < queued.size(); ++index) {
            EXPECT_TRUE(queued[index].content.starts_with(fmt::format("change {} ", index + 1)));
        }
        EXPECT_TRUE(testing::corrupt_copies(fixture.folder()).empty());
        // The start compacted the log into the store file; nothing else is left.
        EXPECT_EQ(std::distance(fs::directory_iterator(fixture.folder()), fs::directory_iterator()),
                  2);
    }
}

} // namespace
} // namespace tarn::turns::queue
