// A program that keeps changing a WhatsApp session is killed with SIGKILL at random points, fifty
// times: each time the stored session opens with its key and decodes whole and holds the last
// change it reported or the one after it, never an older one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "channels/database.hpp"
#include "channels/whatsapp_backend/store.hpp"
#include "support/process.hpp"
#include "support/scenario_child.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"
#include "whatsapp_stored_session.hpp"

namespace tarn::channels::whatsapp_backend {
namespace {

using namespace std::chrono_literals;
namespace wa = platform::whatsapp;

// The writer is registered under this name and the test puts the same name into the child's
// environment, so the two must agree.
constexpr const char* kScenario = "whatsapp-session-writer";
constexpr const char* kDatabaseVariable = "TARN_WHATSAPP_CRASH_DB";
// The writer writes to this descriptor and the test captures the same one from the child.
constexpr int kProgressFd = 3;
constexpr int kTrials = 50;
const std::string kCounter = "counter";

// The change number a session record carries, before its padding; -1 when absent.
long change_number(const PersistedBackendState& state) {
    const auto found = state.sessions.find(kCounter);
    if (found == state.sessions.end()) {
        return -1;
    }
    const std::string text(found->second.begin(), found->second.end());
    // A record "17 xxx" has its first space at 2, so the first two characters are read and give
    // 17.
    return std::stol(text.substr(0, text.find(' ')));
}

// Changes the session without end, numbering each change in a large record, and reports each
// stored number on fd 3.
const bool kWriterScenario = tarn::testing::register_scenario(kScenario, [] {
    platform::runtime::Runtime runtime{2, 2};
    auto sync = std::make_shared<database::write_gate::SyncRuntimeState>();
    auto store = runtime.block_on(
        AppDbBackedMemoryBackend::open(runtime, std::getenv(kDatabaseVariable), sync, "wa-main"));
    if (!store) {
        return 1;
    }
    // Numbering goes on from what is stored, 41 giving 42, so it rises across all trials on the
    // one database and an older session shows as a smaller number. An empty store starts at 0.
    auto state = runtime.block_on((*store)->get_session(kCounter));
    long next = 0;
    if (state) {
        PersistedBackendState with;
        with.sessions[kCounter] = *state;
        next = change_number(with) + 1;
    }
    for (;; ++next) {
        // The 256 KiB of padding make each store a long write, which gives a kill room to land
        // inside one.
        const std::string text = std::to_string(next) + " " + std::string(256 * 1024, 'x');
        const Bytes record(text.begin(), text.end());
        if (!runtime.block_on((*store)->put_session(kCounter, record))) {
            return 2;
        }
        // Reported only after the store has returned. A kill between the two leaves the file one
        // ahead of the report; reporting first would let the report run ahead of the file.
        const std::string line = std::to_string(next) + "\n";
        if (::write(kProgressFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return 3;
        }
    }
});

using WhatsAppSessionCrash = tarn::testing::SecretServiceTest;

TEST_F(WhatsAppSessionCrash, AKilledWriterLeavesTheOldOrTheNewSession) {
    platform::runtime::Runtime runtime{1, 2};
    tarn::testing::TempDir home{"tarn-whatsapp-crash"};
    const auto database = home.path() / "vesk-tarn.db";
    auto environment = tarn::testing::current_environment();
    environment["TARN_TEST_SCENARIO"] = kScenario;
    environment[kDatabaseVariable] = database.string();
    std::mt19937 random{std::random_device{}()};
    long stored_before = -1;
    for (int trial = 0; trial < kTrials; ++trial) {
        auto writer = tarn::testing::ChildProcess::spawn({.argv = {"/proc/self/exe"},
                                                          .environment = environment,
                                                          .log_file = std::nullopt,
                                                          .captured_output = kProgressFd});
        ASSERT_TRUE(writer) << writer.error();
        // The first report shows that the writer has opened the store and saved a change, so every
        // trial has a session to find after the kill.
        auto first = writer->read_line(10s);
        ASSERT_TRUE(first) << "trial " << trial << ": " << first.error();
        long reported = std::stol(*first);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
        ::kill(writer->pid(), SIGKILL);
        // 128 + SIGKILL is 137, a death by the signal. The writer's own failures end it with 1, 2
        // or 3 and fail the trial here.
        ASSERT_EQ(writer->wait_for_exit(10s), 128 + SIGKILL);
        // Numbers written before the kill can still wait in the pipe. Without draining them, the
        // comparison would use an outdated report.
        while (auto line = writer->read_line(50ms)) {
            reported = std::stol(*line);
        }
        auto connection = open_channel_database(database);
        ASSERT_TRUE(connection) << connection.error();
        auto loaded = read_stored_session(runtime, *connection, "wa-main");
        ASSERT_TRUE(loaded) << "trial " << trial << ": " << wa::describe(loaded.error());
        ASSERT_TRUE(*loaded) << "trial " << trial;
        const long stored = change_number((*loaded)->state);
        // After a last report of 17 the file may hold 17, or 18 when the kill came before that
        // change was reported.
        EXPECT_TRUE(stored == reported || stored == reported + 1)
            << "trial " << trial << ": stored " << stored << ", reported " << reported;
        // Each writer starts one above the stored number, so a smaller one would mean that a
        // finished change was lost between trials.
        EXPECT_GE(stored, stored_before) << "trial " << trial;
        stored_before = stored;
    }
}

} // namespace
} // namespace tarn::channels::whatsapp_backend
