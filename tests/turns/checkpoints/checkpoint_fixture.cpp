/*
 * Builds a throwaway home with workspace and outside folders, and stores the end of a reply so
 * that an undo can compare file changes with it. The member finish_reply looks up the database of
 * the fixture's paths and hands over to the free function, which prepares the database, inserts
 * the reply, reads its stored time back and waits for the file clock to pass it. Tests therefore
 * make the turn's own edits before finish_reply and the user's later edits after it.
 */
#include "checkpoint_fixture.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "database/app_db.hpp"
#include "database/sessions/openers.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/values.hpp"
#include "support/files.hpp"

namespace tarn::turns::checkpoints::testing {

namespace fs = std::filesystem;

// Members are initialised in the order the class declares them: home_ first, because the other
// folders are built from its path, then XDG_CONFIG_HOME, and paths_ last, with the variable
// already set.
CheckpointFixture::CheckpointFixture()
    : config_home_({{"XDG_CONFIG_HOME", (home_.path() / "config").string()}}),
      workspace_(home_.path() / "workspace"), outside_(home_.path() / "outside") {
    fs::create_directories(workspace_);
    fs::create_directories(outside_);
}

namespace {

// The stored end of the reply in milliseconds since 1970.
std::int64_t stored_end(platform::sqlite::Connection& connection, const std::string& turn,
                        bool draft) {
    // 2440587.5 is the Julian day of 1970 at midnight UTC, so a value of 2440588.5 gives 1.0 *
    // 86400000 = 86400000 ms. ROUND comes before CAST because CAST cuts off the fraction, and a
    // product just under a whole millisecond would lose one. Column and table can't be bound as
    // parameters, so they are formatted in from fixed names.
    const std::string sql = fmt::format(
        "SELECT CAST(ROUND((julianday({}) - 2440587.5) * 86400000.0) AS INTEGER) FROM {} "
        "WHERE id = ?1",
        draft ? "updated_at" : "created_at", draft ? "assistant_turn_drafts" : "messages");
    auto statement = platform::sqlite::prepare_bound(connection, sql, {Json(turn)});
    if (!statement || !platform::sqlite::step_row(*statement).value_or(false)) {
        throw std::runtime_error("the stored reply can't be read back");
    }
    return *platform::sqlite::RowReader(*statement).integer_at(0);
}

// The file system stamps changes with a clock that may lag a little: wait until a change made
// now is stamped past the reply's end, so that whatever a test changes next counts as later.
void wait_for_file_clock_past(const fs::path& folder, std::int64_t end_millis) {
    const fs::path probe = folder / "clock-probe";
    // At 100 microseconds or more per round, this gives up after 10 seconds at the earliest.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // Each round writes again, since reading an untouched file would give the same stamp every
        // time.
        tarn::testing::write_file(probe, std::to_string(attempt));
        struct stat info {};
        // Both sides are whole milliseconds, hence the strict comparison: with an end of 5000, a
        // stamp of 5.0009 s still counts as 5000 and waits, while 5.001 s passes.
        if (::stat(probe.c_str(), &info) == 0 &&
            std::int64_t{info.st_ctim.tv_sec} * 1000 + info.st_ctim.tv_nsec / 1'000'000 >
                end_millis) {
            fs::remove(probe);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    throw std::runtime_error("the file clock never passed the reply's end");
}

} // namespace

void finish_reply(const fs::path& database, const std::string& conversation,
                  const std::string& turn, bool draft) {
    if (auto prepared = database::app_db_prepare(
            database, false, [](platform::sqlite::Connection&) -> Status { return {}; });
        !prepared) {
        throw std::runtime_error("app_db_prepare failed: " + prepared.error());
    }
    auto connection = database::sessions::open_sqlite_connection(database, {});
    if (!connection) {
        throw std::runtime_error(connection.error());
    }
    // The conversation may exist from an earlier reply, so its insert is ignored then. MAX over no
    // rows is NULL, which makes the first message number 1; after a 3 comes a 4. Neither reply
    // insert sets a time, so the end is read back from the row.
    const std::vector<std::pair<std::string_view, std::vector<Json>>> statements = {
        {"INSERT OR IGNORE INTO conversations (id) VALUES (?1)", {conversation}},
        {draft ? "INSERT INTO assistant_turn_drafts (id, conversation_id, payload) "
                 "VALUES (?1, ?2, '{}')"
               : "INSERT INTO messages (id, conversation_id, role, sequence) "
                 "SELECT ?1, ?2, 'assistant', COALESCE(MAX(sequence), 0) + 1 FROM messages "
                 "WHERE conversation_id = ?2",
         {turn, conversation}},
    };
    for (const auto& [sql, values] : statements) {
        if (auto done = platform::sqlite::run_bound(*connection, sql, values); !done) {
            throw std::runtime_error(fmt::format("{}: {}", sql, done.error()));
        }
    }
    wait_for_file_clock_past(database.parent_path(), stored_end(*connection, turn, draft));
}

void CheckpointFixture::finish_reply(const std::string& conversation, const std::string& turn,
                                     bool draft) const {
    auto database = platform::shell::app_database_path(paths_);
    if (!database) {
        throw std::runtime_error(database.error());
    }
    // Qualified, because the bare name would find this member function instead of the free one.
    testing::finish_reply(*database, conversation, turn, draft);
}

// Spelled out by hand, so it must match the name paths_ is built with.
fs::path CheckpointFixture::checkpoints() const {
    return home_.path() / "config" / "dev.test.checkpoints" / "turn-checkpoints";
}

// Joins the ids as given, without the cleaning turn_dir does, so callers pass them already clean.
fs::path CheckpointFixture::turn(const std::string& conversation, const std::string& turn) const {
    return checkpoints() / conversation / turn;
}

} // namespace tarn::turns::checkpoints::testing
