// Figures for the chat-history search; prints, never asserts.
//   bench_history_search [messages] [rounds]
//
// Fills an application database (as the app prepares it, its search triggers filling the index)
// with `messages` messages in chats of 100, then times the whole keyword search (normalising,
// full text or the pattern fallback, titles, ranking) per kind of query, against the floor: the
// bare FTS5 match of the same expression with the same row limit on the same connection.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/app_db.hpp"
#include "elapsed.hpp"
#include "platform/sqlite/values.hpp"
#include "semantic/history_search/search.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using platform::sqlite::Connection;
using semantic::history_search::ChatHistorySearchRequest;
using semantic::history_search::normalize_search_request;

constexpr int kMessagesPerChat = 100;
constexpr double kGoalMs = 50;

const std::vector<std::string> kWords = [] {
    std::vector<std::string> words;
    for (const char* stem : {"garden", "release", "budget", "travel", "invoice", "kernel", "recipe",
                             "meeting", "draft", "tomato", "server", "school", "review", "design",
                             "harbor", "ledger", "python", "camera"}) {
        for (int i = 0; i < 40; ++i) {
            words.push_back(fmt::format("{}{}", stem, i == 0 ? "" : std::to_string(i)));
        }
    }
    return words;
}();

void check(const Status& status, const char* what) {
    if (!status) {
        bench::fail_with(fmt::format("{}: {}", what, status.error()));
    }
}

void fill(Connection& db, int messages, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
    std::uniform_int_distribution<int> length(6, 40);
    check(db.execute_script("BEGIN"), "begin");
    for (int chat = 0; chat * kMessagesPerChat < messages; ++chat) {
        const std::string id = fmt::format("c{}", chat);
        const std::string title = kWords[word(random)] + " " + kWords[word(random)];
        check(platform::sqlite::run_bound(db, "INSERT INTO sessions (id, kind) VALUES (?, 'chat')",
                                          {id}),
              "session");
        check(platform::sqlite::run_bound(
                  db, "INSERT INTO conversations (id, title, session_id) VALUES (?, ?, ?)",
                  {id, title, id}),
              "chat");
        for (int n = 0; n < kMessagesPerChat && chat * kMessagesPerChat + n < messages; ++n) {
            std::string text;
            for (int w = length(random); w > 0; --w) {
                text += kWords[word(random)] + (w % 9 == 0 ? ". " : " ");
            }
            check(
                platform::sqlite::run_bound(
                    db,
                    "INSERT INTO messages (id, conversation_id, role, content, sequence)"
                    " VALUES (?, ?, ?, ?, ?)",
                    {fmt::format("{}-{}", id, n), id, n % 2 == 0 ? "user" : "assistant", text, n}),
                "message");
        }
    }
    check(db.execute_script("COMMIT"), "commit");
}

double search_ms(Connection& db, const std::string& query) {
    const auto start = Clock::now();
    const auto normalized = normalize_search_request(ChatHistorySearchRequest{.query = query});
    if (normalized) {
        const auto results =
            semantic::history_search::search_chat_history_on_connection(db, *normalized, nullptr);
        if (!results) {
            bench::fail_with(results.error());
        }
    }
    return bench::millis_since(start);
}

double floor_ms(Connection& db, const std::string& query) {
    const auto normalized = normalize_search_request(ChatHistorySearchRequest{.query = query});
    const auto start = Clock::now();
    if (normalized && normalized->fts_query) {
        check(platform::sqlite::for_each_row(
                  db,
                  "SELECT rowid, bm25(chat_search_fts, 1.0) AS rank FROM chat_search_fts"
                  " WHERE chat_search_fts MATCH ? ORDER BY rank LIMIT ?",
                  std::vector<Json>{*normalized->fts_query, normalized->candidate_limit}, "floor",
                  [](const auto&) -> Status { return {}; }),
              "floor");
    }
    return bench::millis_since(start);
}

} // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
    testing::TempDir dir("bench-history");
    const auto file = dir / "vesk-tarn.db";
    if (!database::app_db_prepare(file, false, sync::capture::rebuild_sync_capture)) {
        bench::fail_with("the database could not be prepared");
    }
    auto opened = Connection::open(file, {});
    if (!opened) {
        bench::fail_with(opened.error());
    }
    Connection db = std::move(*opened);
    std::mt19937 random(47);
    const auto filling = Clock::now();
    fill(db, messages, random);
    fmt::print("history search over {} messages (filled in {:.1f} s) {}\n", messages,
               bench::seconds_since(filling), bench::machine_load());

    struct Kind {
        const char* name;
        std::vector<std::string> queries;
    };
    const std::vector<Kind> kinds = {
        {"common word", {"garden", "release", "budget", "kernel"}},
        {"rare word", {"garden37", "harbor21", "ledger39", "camera17"}},
        {"two words", {"garden tomato", "release budget", "kernel server", "recipe draft"}},
        {"prefix", {"gard*", "relea*", "tomat*", "camer*"}},
        {"inner pattern", {"ga*en3", "re*se1", "bu*et2", "ke*el9"}},
        {"nothing found", {"zebra", "quantum", "nowhere", "zzz"}},
    };
    std::vector<double> all;
    for (const auto& kind : kinds) {
        std::vector<double> samples;
        std::vector<double> floors;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& query : kind.queries) {
                samples.push_back(search_ms(db, query));
                floors.push_back(floor_ms(db, query));
            }
        }
        all.insert(all.end(), samples.begin(), samples.end());
        const auto figures = bench::spread(samples);
        fmt::print(
            "  {:<14} p50 {:8.2f} ms  p99 {:8.2f} ms   floor (bare FTS5 match) p50 {:8.2f} ms\n",
            kind.name, figures.p50, figures.p99, bench::median(floors));
    }
    const auto overall = bench::spread(all);
    fmt::print("  all queries    p50 {:8.2f} ms  p99 {:8.2f} ms   goal: p50 at most {:.0f} ms\n",
               overall.p50, overall.p99, kGoalMs);
    return 0;
}
