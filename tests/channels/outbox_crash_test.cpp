// The app is killed with SIGKILL at random points between a reply's enqueue and its delivery and
// started again, fifty times: every reply reaches the chat, a row left 'sending' is claimed again
// once stale and not before, and a reply reaches the chat twice only when a kill cut its claim.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "channels/database.hpp"
#include "channels/outbox/claim.hpp"
#include "database/app_db.hpp"
#include "fakes/fake_telegram.hpp"
#include "platform/shell/paths.hpp"
#include "platform/shell/platform_paths.hpp"
#include "product/identity.hpp"
#include "support/channels_harness.hpp"
#include "support/process.hpp"
#include "support/scenario_child.hpp"
#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::channels::outbox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::tarn::testing::exec;
using ::tarn::testing::rows;

constexpr const char* kScenario = "outbox-crash-app";
constexpr const char* kReplyVariable = "TARN_OUTBOX_CRASH_REPLY";
constexpr const char* kTokenVariable = "TARN_OUTBOX_CRASH_TOKEN";
constexpr int kProgressFd = 3;
constexpr int kTrials = 50;
constexpr int kMinTrials = 15;
constexpr const char* kChatId = "tg:-100123";
// How soon after a kill the rows it left 'sending' are stale.
constexpr std::chrono::milliseconds kLeftOfStaleAge{250};

// The app as it starts: the bot connected, the outbox processor running; it queues the reply it
// was given as send_channel_message does, says so on fd 3 and runs until it is killed.
const bool kAppScenario = tarn::testing::register_scenario(kScenario, [] {
    tarn::testing::ChannelsHarness app{std::string(product::kIdentifier)};
    const auto connected = app.call("connect_channel", {{"id", "tg-main"},
                                                        {"name", "Support"},
                                                        {"platform", "telegram"},
                                                        {"token", std::getenv(kTokenVariable)}});
    if (!connected.ok) {
        std::fprintf(stderr, "connect_channel: %s\n", connected.value.dump().c_str());
        return 1;
    }
    app.start_outbox_processor();
    if (const char* reply = std::getenv(kReplyVariable)) {
        const auto queued =
            app.call("send_channel_message",
                     {{"channelId", "tg-main"}, {"chatId", kChatId}, {"text", reply}});
        if (!queued.ok) {
            std::fprintf(stderr, "send_channel_message: %s\n", queued.value.dump().c_str());
            return 2;
        }
        if (::write(kProgressFd, "queued\n", 7) != 7) {
            return 3;
        }
    }
    for (;;) {
        std::this_thread::sleep_for(1h);
    }
});

// A claim a kill cut short: the reply's posts after the first `posts` may only come once the
// row is stale.
struct CutClaim {
    std::string text;
    std::size_t posts = 0;
    Clock::time_point stale;
};

class OutboxCrash : public ::testing::Test {
protected:
    OutboxCrash() {
        // Short polls: a killed app's held poll must not keep the fake busy.
        fake_.set_poll_hold_limit(200ms);
        environment_["TARN_TEST_SCENARIO"] = kScenario;
        environment_["XDG_DATA_HOME"] = (home_.path() / "data").string();
        environment_["XDG_CONFIG_HOME"] = (home_.path() / "config").string();
        environment_["VESKTARN_TELEGRAM_API_URL"] = fake_.base_url();
        environment_[kTokenVariable] = fake_.token();
        database_ = app_database();
        auto prepared =
            database::app_db_prepare(database_, false, sync::capture::rebuild_sync_capture);
        EXPECT_TRUE(prepared.has_value()) << prepared.error();
    }

    tarn::testing::ChildProcess start_app(const std::optional<std::string>& reply) {
        auto environment = environment_;
        if (reply) {
            environment[kReplyVariable] = *reply;
        }
        auto app = tarn::testing::ChildProcess::spawn({.argv = {"/proc/self/exe"},
                                                       .environment = std::move(environment),
                                                       .log_file = std::nullopt,
                                                       .captured_output = kProgressFd});
        EXPECT_TRUE(app.has_value()) << app.error();
        return std::move(*app);
    }

    // Where the app keeps its database under the folders it is given.
    std::filesystem::path app_database() const {
        const tarn::testing::ScopedEnv folders(tarn::testing::ScopedEnv::Changes{
            {"XDG_DATA_HOME", environment_.at("XDG_DATA_HOME")},
            {"XDG_CONFIG_HOME", environment_.at("XDG_CONFIG_HOME")}});
        auto path =
            platform::shell::app_database_path(platform::shell::AppPaths(product::kIdentifier));
        EXPECT_TRUE(path.has_value()) << path.error();
        return *path;
    }

    Json query(const std::string& sql) const {
        auto connection = open_channel_database(database_);
        EXPECT_TRUE(connection.has_value()) << connection.error();
        return rows(*connection, sql);
    }

    std::size_t posts_of(const std::string& text) const {
        return static_cast<std::size_t>(std::ranges::count(fake_.sent_texts(), text));
    }

    // Where a trial's kill lands after the app queued its reply: while the fake holds its answer
    // to the reply (so every third trial cuts a claim), just after the fake received the reply,
    // or a while after the enqueue.
    enum class KillPoint { HeldDelivery, AfterDelivery, AnyTime };

    static KillPoint kill_point_of(int trial) {
        constexpr std::array kPoints{KillPoint::HeldDelivery, KillPoint::AfterDelivery,
                                     KillPoint::AnyTime};
        return kPoints[static_cast<std::size_t>(trial) % kPoints.size()];
    }

    void kill_at(tarn::testing::ChildProcess& app, const std::string& text, KillPoint point) {
        if (point == KillPoint::AnyTime) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 800)(random_)));
        } else {
            for (const auto until = Clock::now() + 5s;
                 posts_of(text) == 0 && Clock::now() < until;) {
                fake_.wait_for_calls("sendMessage", fake_.calls("sendMessage").size() + 1, 50ms);
            }
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3'000)(random_)));
        }
        ::kill(app.pid(), SIGKILL);
        ASSERT_EQ(app.wait_for_exit(10s), 128 + SIGKILL) << "the app stopped on its own";
    }

    // Notes the claims the kill cut short, then lets them age as if the app stayed down for all
    // but a moment of the stale age.
    void note_cut_claims() {
        const auto now = Clock::now();
        for (const auto& row : query("SELECT content, attempts FROM outbound_channel_messages "
                                     "WHERE status = 'sending'")) {
            const std::string text = row["content"];
            const int attempt = row["attempts"];
            // A row still 'sending' under the claim an earlier kill cut is no new cut claim.
            if (std::exchange(cut_attempt_[text], attempt) != attempt) {
                ++cut_claims_[text];
                cut_.push_back({text, posts_of(text), now + kLeftOfStaleAge});
            }
        }
        auto connection = open_channel_database(database_);
        ASSERT_TRUE(connection.has_value()) << connection.error();
        const std::chrono::milliseconds down =
            std::chrono::seconds(kStaleSendingSeconds) - kLeftOfStaleAge;
        const std::string aged =
            fmt::format("strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-{}.{:03} seconds')",
                        down.count() / 1000, down.count() % 1000);
        exec(*connection, fmt::format("UPDATE outbound_channel_messages SET updated_at = {0} "
                                      "WHERE status = 'sending' AND updated_at > {0}",
                                      aged));
    }

    tarn::testing::TempDir home_{"tarn-outbox-crash"};
    tarn::testing::FakeTelegramBotApi fake_;
    tarn::testing::Environment environment_ = tarn::testing::current_environment();
    std::filesystem::path database_;
    std::mt19937 random_{std::random_device{}()};
    // Per row: the claims kills cut short, and the attempt of the last one.
    std::map<std::string, int> cut_claims_;
    std::map<std::string, int> cut_attempt_;
    std::vector<CutClaim> cut_;
};

TEST_F(OutboxCrash, KilledAppsDeliverEveryReplyAndRepeatOnlyCutDeliveries) {
    // A loaded machine (the sanitizer run) gets fewer trials, never fewer than kMinTrials, so the
    // test stays well within its time limit.
    const auto enough = Clock::now() + 60s;
    int trials = 0;
    for (; trials < kTrials && (trials < kMinTrials || Clock::now() < enough); ++trials) {
        SCOPED_TRACE(fmt::format("trial {}", trials));
        const std::string text = fmt::format("reply {}", trials);
        const auto point = kill_point_of(trials);
        if (point == KillPoint::HeldDelivery) {
            fake_.hold_next_answer("sendMessage", 5s);
        }
        auto app = start_app(text);
        const auto queued = app.read_line(30s);
        ASSERT_TRUE(queued.has_value()) << queued.error();
        ASSERT_EQ(*queued, "queued");
        kill_at(app, text, point);
        note_cut_claims();
    }

    auto app = start_app(std::nullopt);
    const std::string undelivered =
        "SELECT count(*) AS n FROM outbound_channel_messages WHERE status <> 'sent'";
    for (const auto until = Clock::now() + 30s;
         query(undelivered)[0]["n"] != 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
    }
    app.stop();

    const Json replies = query("SELECT content, status, attempts FROM outbound_channel_messages");
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(trials));
    for (const auto& reply : replies) {
        const std::string text = reply["content"];
        SCOPED_TRACE(text);
        EXPECT_EQ(reply["status"], "sent");
        const auto posts = posts_of(text);
        const int attempts = reply["attempts"];
        EXPECT_GE(posts, 1U);
        // Each claim posts at most once, and a row is claimed again only after a kill cut its
        // claim short.
        EXPECT_LE(posts, static_cast<std::size_t>(attempts));
        EXPECT_LE(attempts - 1, cut_claims_[text]);
    }
    const auto calls = fake_.calls("sendMessage");
    for (const auto& claim : cut_) {
        std::size_t seen = 0;
        for (const auto& call : calls) {
            if (call.body.value("text", "") != claim.text || ++seen <= claim.posts) {
                continue;
            }
            // SQLite's clock is read in whole milliseconds.
            EXPECT_GE(call.received, claim.stale - 5ms) << claim.text << " was sent again early";
        }
    }
    // Kills did cut claims, so the re-claim of stale rows was what delivered those replies.
    EXPECT_FALSE(cut_.empty());
}

} // namespace
} // namespace tarn::channels::outbox
