// Figures for the chat-history search; prints, never asserts.
//   bench_history_search [messages] [rounds]
//
// Fills an application database (as the app prepares it, its search triggers filling the index)
// with `messages` messages in chats of 100 and months of task runs, then times the whole keyword
// search as the command runs it (on a connection the commands keep between searches; normalising,
// full text or the pattern fallback, titles, ranking) per kind of query, against its floor on the
// same connection: the bare FTS5 match of the same expression with the same row limit, or, where
// full text finds nothing and the pattern fallback must run, the bare LIKE match of the same
// patterns on the FTS5 trigram index of the same rows, the newest first with the same row limit
// (the fallback's answer is the newest matches, not any of them). Goal: every kind at most 1.5x
// its floor. Each floor is printed again with the work no bare match does and the search cannot
// leave out: the results' snippets, from one more walk of the match (FTS5 builds a snippet only on
// the row of a match it is walking, and asking it for single rows repeats the match's set-up for
// each); and the kind of every document of each chat whose title matches, read through the chat's
// index: a chat's title row is its latest summary, no index holds the kind of a document, and
// these chats have no summary, so each of their documents is read.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/app_db.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "semantic/history_search/connection.hpp"
#include "semantic/history_search/search.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using platform::sqlite::Connection;
using semantic::history_search::ChatHistorySearchRequest;
using semantic::history_search::normalize_search_request;
using semantic::history_search::NormalizedSearchRequest;
using semantic::history_search::SearchConnections;

constexpr int kMessagesPerChat = 100;
constexpr double kGoalRatio = 1.5;
// A Davir refresh every 30 minutes and a task run an hour, for about two months.
constexpr int kTaskDispatches = 4000;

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
    check(
        platform::sqlite::run_bound(db,
                                    "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind)"
                                    " VALUES ('job', 'Davir', 'prompt', 'manual')",
                                    {}),
        "job");
    for (int n = 0; n < kTaskDispatches; ++n) {
        const bool refresh = n % 3 != 0;
        check(
            platform::sqlite::run_bound(
                db,
                "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind,"
                " resource_kind, resource_id, result_json, scheduled_for, status)"
                " VALUES (?, 'job', 'Davir', 'prompt', ?, ?, ?, ?, 'completed')",
                {fmt::format("d{}", n), refresh ? "pulse" : "prompt", refresh ? "refresh" : "task",
                 fmt::format(R"({{"conversation_id":"run{}","text":"done"}})", n),
                 fmt::format("2026-01-01T00:00:00.{:06}Z", n)}),
            "dispatch");
    }
    check(db.execute_script("COMMIT"), "commit");
}

// As the command runs it: on a connection of the pool the commands keep.
double search_ms(SearchConnections& connections, const std::filesystem::path& file,
                 const std::string& query) {
    const auto start = Clock::now();
    const auto normalized = normalize_search_request(ChatHistorySearchRequest{.query = query});
    if (normalized) {
        auto lease = connections.take(file);
        if (!lease) {
            bench::fail_with(lease.error());
        }
        const auto results = semantic::history_search::search_chat_history_on_connection(
            **lease, lease->pulse(), lease->titles(), *normalized, nullptr);
        if (!results) {
            bench::fail_with(results.error());
        }
    }
    return bench::millis_since(start);
}

// A floor alone, or with the work the search cannot leave out (see the top of this file).
enum class Floor { Bare, WithSnippets };

// " AND `column` LIKE ?" for each token of `request`, its pattern added to `values`.
std::string like_every_token(std::string_view column, const NormalizedSearchRequest& request,
                             std::vector<Json>& values) {
    std::string terms;
    for (const auto& token : request.tokens) {
        terms += fmt::format(" AND {} COLLATE NOCASE LIKE ? ESCAPE '\\'", column);
        values.emplace_back(token.like_pattern);
    }
    return terms;
}

// The bare FTS5 match, or where it finds nothing (or the query has no full-text expression), the
// bare trigram LIKE match of the patterns the fallback then looks for, the newest first.
double floor_ms(SearchConnections& connections, const std::filesystem::path& file,
                const std::string& query, Floor floor) {
    const auto normalized = normalize_search_request(ChatHistorySearchRequest{.query = query});
    if (!normalized) {
        return 0;
    }
    auto lease = connections.take(file);
    if (!lease) {
        bench::fail_with(lease.error());
    }
    Connection& db = **lease;
    const auto start = Clock::now();
    Json found = Json::array();
    const auto keep = [&found](const platform::sqlite::RowReader& row) -> Status {
        TARN_TRY(id, row.integer_at(0));
        found.push_back(id);
        return {};
    };
    const bool with_snippets = floor == Floor::WithSnippets;
    if (normalized->fts_query) {
        check(platform::sqlite::for_each_row(
                  db,
                  "SELECT rowid, bm25(chat_search_fts, 1.0) AS rank FROM chat_search_fts"
                  " WHERE chat_search_fts MATCH ? ORDER BY rank LIMIT ?",
                  std::vector<Json>{*normalized->fts_query, normalized->candidate_limit}, "floor",
                  keep),
              "floor");
        if (with_snippets && !found.empty()) {
            Json results = Json::array();
            for (std::size_t i = 0; i < found.size() && i < normalized->limit; ++i) {
                results.push_back(found[i]);
            }
            check(platform::sqlite::for_each_row(
                      db,
                      "SELECT rowid, snippet(chat_search_fts, 0, '', '', '...', 18)"
                      " FROM chat_search_fts WHERE chat_search_fts MATCH ?"
                      " AND +rowid IN (SELECT value FROM json_each(?))",
                      std::vector<Json>{*normalized->fts_query, results.dump()}, "floor",
                      [](const auto&) -> Status { return {}; }),
                  "floor");
        }
    }
    if (found.empty()) {
        std::vector<Json> values;
        std::string sql = "SELECT docs.id FROM chat_search_trigram JOIN chat_search_docs AS docs"
                          " ON docs.id = chat_search_trigram.rowid WHERE 1 = 1";
        for (const auto& token : normalized->tokens) {
            sql += " AND chat_search_trigram.content_text LIKE ?";
            values.emplace_back(token.like_pattern);
        }
        sql += " ORDER BY docs.message_created_at DESC LIMIT ?";
        values.emplace_back(normalized->candidate_limit);
        check(platform::sqlite::for_each_row(db, sql, values, "floor", keep), "floor");
    }
    if (with_snippets) {
        std::vector<Json> values;
        const std::string sql =
            "SELECT docs.source_kind FROM conversations CROSS JOIN chat_search_docs AS docs"
            " ON docs.conversation_id = conversations.id WHERE 1 = 1" +
            like_every_token("conversations.title", *normalized, values);
        check(platform::sqlite::for_each_row(db, sql, values, "floor",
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
    SearchConnections connections;
    fmt::print("history search over {} messages and {} task runs (filled in {:.1f} s) {}\n",
               messages, kTaskDispatches, bench::seconds_since(filling), bench::machine_load());
    fmt::print("goal: every kind at most {:.1f}x its floor (the bare FTS5 match, or the bare"
               " trigram LIKE match, newest first, where the pattern fallback runs)\n",
               kGoalRatio);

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
    for (const auto& kind : kinds) {
        std::vector<double> samples;
        std::vector<double> floors;
        std::vector<double> fuller_floors;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& query : kind.queries) {
                samples.push_back(search_ms(connections, file, query));
                floors.push_back(floor_ms(connections, file, query, Floor::Bare));
                fuller_floors.push_back(floor_ms(connections, file, query, Floor::WithSnippets));
            }
        }
        const auto figures = bench::spread(samples);
        const double floor = bench::median(floors);
        const double fuller_floor = bench::median(fuller_floors);
        const double ratio = floor > 0 ? figures.p50 / floor : 0;
        fmt::print("  {:<14} p50 {:8.2f} ms  p99 {:8.2f} ms   floor p50 {:8.2f} ms   {:5.2f}x {}"
                   "   (with snippets and the titles' documents {:.2f} ms: {:.2f}x)\n",
                   kind.name, figures.p50, figures.p99, floor, ratio,
                   ratio <= kGoalRatio ? "met" : "not met", fuller_floor,
                   fuller_floor > 0 ? figures.p50 / fuller_floor : 0);
        bench::print_goal_row(
            {fmt::format("history search, {}", kind.name), figures.p50, floor, kGoalRatio});
    }
    return 0;
}
