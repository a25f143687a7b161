/*
 * Exercises outbox storage on SQLite databases through its three entry points:
 * enqueue_outbound_message writes rows, ensure_outbox_columns adds columns, claim_next_message
 * takes rows for delivery. The enqueue tests go through ChannelsHarness and read the table back
 * over a separate connection. The claim tests write rows with raw SQL instead, so that status, age
 * and chat can be chosen freely. Claims change the table, so the expectations inside one claim
 * test depend on their order.
 */
#include <gtest/gtest.h>

#include <set>

#include "channels/database.hpp"
#include "channels/outbox/claim.hpp"
#include "channels/outbox/queue.hpp"
#include "channels/outbox/schema.hpp"
#include "support/channels_harness.hpp"
#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"

namespace tarn::channels::outbox {
namespace {

using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::exec;
using ::tarn::testing::rows;
using ::tarn::testing::scalar;

// Runs the enqueue coroutine to its end and hands back its result. The request is taken by value,
// so a const table case is copied and only the copy is moved into the coroutine.
Result<std::string> enqueue(ChannelsHarness& harness, OutboundMessageRequest request) {
    return harness.run(
        enqueue_outbound_message(harness.app().paths(), harness.sync(), std::move(request)));
}

// A request that passes the field checks as it stands. Tests change single fields from here, so a
// refusal can be put down to the changed field. bot_id and payload_json are left alone, and the
// cases below rely on that.
OutboundMessageRequest text_row(std::string content) {
    OutboundMessageRequest request;
    request.channel_id = "tg-main";
    request.chat_id = "tg:42";
    request.kind = "message";
    request.content = std::move(content);
    return request;
}

TEST(OutboxEnqueue, RefusesIncompleteRowsBeforeTouchingTheDatabase) {
    ChannelsHarness harness;
    const auto with = [](auto change) {
        OutboundMessageRequest request = text_row("hello");
        change(request);
        return request;
    };
    // The blank chat case uses U+2003, a non-ASCII space, so the blank check has to know Unicode
    // whitespace. The approval case keeps its content "hello", which shows that text does not
    // stand in for a payload.
    const struct {
        const char* name;
        OutboundMessageRequest request;
        const char* error;
    } cases[] = {
        {"blank channel", with([](auto& r) { r.channel_id = "   "; }),
         "channel_id, chat_id, and kind are required"},
        {"blank chat", with([](auto& r) { r.chat_id = "\u2003"; }),
         "channel_id, chat_id, and kind are required"},
        {"empty kind with content", with([](auto& r) { r.kind = ""; }),
         "channel_id, chat_id, and kind are required"},
        {"approval without payload", with([](auto& r) { r.kind = "approval_request"; }),
         "approval request payload is required"},
        {"text of spaces", with([](auto& r) { r.content = "   "; }), "text is required"},
        {"no text", with([](auto& r) { r.content.reset(); }), "text is required"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enqueue(harness, c.request).error(), c.error) << c.name;
    }
    // Read once after all the cases: a single refused request that left a row behind would make
    // the count non-zero.
    auto connection = harness.connect();
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM outbound_channel_messages"), 0);
}

TEST(OutboxEnqueue, StoresTrimmedRowsAsPending) {
    ChannelsHarness harness;
    const auto with = [](auto change) {
        OutboundMessageRequest request = text_row(" word ");
        change(request);
        return request;
    };
    // A braced list of three values becomes a JSON array, and nullptr becomes JSON null. The order
    // must match the array built from the stored row at the end of the loop.
    const struct {
        const char* name;
        OutboundMessageRequest request;
        Json expected; // bot_id, kind, content
    } cases[] = {
        {"content and kind trimmed",
         with([](auto& r) { r.kind = " message "; }),
         {"__channel_system__", "message", "word"}},
        {"empty bot id",
         with([](auto& r) { r.bot_id = ""; }),
         {"__channel_system__", "message", "word"}},
        {"bot id of spaces",
         with([](auto& r) { r.bot_id = "   "; }),
         {"__channel_system__", "message", "word"}},
        {"bot id trimmed", with([](auto& r) { r.bot_id = " b-1 "; }), {"b-1", "message", "word"}},
        {"other case of kind needs no text",
         with([](auto& r) {
             // Kinds are compared with case: "Message" is not "message", so the rule that text is
             // required does not apply and the content is stored as null.
             r.kind = "Message";
             r.content.reset();
         }),
         {"__channel_system__", "Message", nullptr}},
        {"empty approval payload is stored",
         with([](auto& r) {
             // Setting payload_json at all satisfies the approval check; leaving it unset is what
             // the earlier test sees refused. Content may be missing because this kind does not
             // need text.
             r.kind = "approval_request";
             r.content.reset();
             r.payload_json = "";
         }),
         {"__channel_system__", "approval_request", nullptr}},
    };
    auto connection = harness.connect();
    for (const auto& c : cases) {
        const auto id = enqueue(harness, c.request);
        // The streamed error() is evaluated only when the assertion fails, so it is not read from
        // a successful result.
        ASSERT_TRUE(id.has_value()) << c.name << ": " << id.error();
        EXPECT_EQ(id->size(), 36U);
        const Json row =
            rows(connection, "SELECT * FROM outbound_channel_messages WHERE id = '" + *id + "'")[0];
        // An enqueued row gets its own id as message_id as well.
        EXPECT_EQ(row["message_id"], *id) << c.name;
        EXPECT_EQ(row["status"], "pending") << c.name;
        EXPECT_EQ(row["attempts"], 0) << c.name;
        EXPECT_EQ(Json::array({row["bot_id"], row["kind"], row["content"]}), c.expected) << c.name;
    }
}

TEST(OutboxEnqueue, WaitsForTheWritePause) {
    ChannelsHarness harness;
    // The pause must be in force before the enqueue is spawned, or the row could be written at
    // once.
    harness.run(harness.sync().set_write_pause(true));
    auto paths = harness.app().paths();
    std::promise<Result<std::string>> answered;
    auto answer = answered.get_future();
    // Spawned rather than passed to the enqueue helper, which would block this thread until the
    // pause ends. The lambda captures nothing on purpose: captures live in the temporary closure,
    // which is gone while the coroutine is still suspended, whereas parameters are kept in the
    // coroutine frame.
    harness.app().runtime().spawn([](ChannelsHarness& h, std::promise<Result<std::string>>& done)
                                      -> boost::asio::awaitable<void> {
        auto row = co_await enqueue_outbound_message(h.app().paths(), h.sync(), text_row("later"));
        done.set_value(std::move(row));
    }(harness, answered));
    // A timeout is the wanted outcome: the enqueue has neither finished nor failed. The count that
    // follows shows that nothing was written in the meantime, and that reads still work during the
    // pause.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    auto connection = harness.connect();
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM outbound_channel_messages"), 0);
    harness.run(harness.sync().set_write_pause(false));
    // Ten seconds is an upper limit, not a delay. The assertion stops the test here if no answer
    // comes, since get() would otherwise wait without end.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(answer.get().has_value());
    EXPECT_EQ(scalar(connection, "SELECT count(*) FROM outbound_channel_messages"), 1);
}

// Eleven columns, so cid 0 to 10. The columns added by ensure_outbox_columns therefore start at
// cid 11.
constexpr const char* kFirstFormTable = R"(CREATE TABLE outbound_channel_messages (
    id TEXT PRIMARY KEY,
    bot_id TEXT NOT NULL,
    channel_id TEXT NOT NULL,
    chat_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    sent_at TEXT
);)";

TEST(OutboxSchema, AddsTheLaterColumnsOnceAndInOrder) {
    ::tarn::testing::TempDir dir;
    auto connection = open_channel_database(dir / "old.db").value();
    exec(connection, kFirstFormTable);
    ASSERT_TRUE(ensure_outbox_columns(connection).has_value());
    const Json columns = rows(connection, "SELECT name, dflt_value, \"notnull\" FROM "
                                          "pragma_table_info('outbound_channel_messages') "
                                          "WHERE cid >= 11 ORDER BY cid");
    // dflt_value holds the SQL text of the default, hence the inner quotes in "'message'" and the
    // string "0". The two NOT NULL columns carry defaults because SQLite refuses to add a NOT NULL
    // column without one.
    EXPECT_EQ(columns, Json::parse(R"([
        {"dflt_value":null,"name":"content","notnull":0},
        {"dflt_value":"'message'","name":"kind","notnull":1},
        {"dflt_value":null,"name":"payload_json","notnull":0},
        {"dflt_value":null,"name":"delivery_attempt_id","notnull":0},
        {"dflt_value":null,"name":"context_conversation_id","notnull":0},
        {"dflt_value":"0","name":"delivered_parts","notnull":1},
        {"dflt_value":null,"name":"retry_at","notnull":0}])"));
    // A second run must succeed and add nothing: 11 original columns plus 7 added ones stay 18.
    ASSERT_TRUE(ensure_outbox_columns(connection).has_value());
    EXPECT_EQ(
        scalar(connection, "SELECT count(*) FROM pragma_table_info('outbound_channel_messages')"),
        18);
}

// Enqueue adds missing columns itself before it inserts, so with the table gone the error names
// the first of them, content, and not the insert. Only the prefix is compared, as the rest is the
// detail of the underlying failure.
TEST(OutboxSchema, AMissingTableFailsAtTheFirstColumn) {
    ChannelsHarness harness;
    auto connection = harness.connect();
    exec(connection, "DROP TABLE outbound_channel_messages");
    const auto queued = enqueue(harness, text_row("hello"));
    ASSERT_FALSE(queued.has_value());
    EXPECT_TRUE(queued.error().starts_with("Failed to add outbox content column: "))
        << queued.error();
}

// Claims on the harness's prepared database, its outbox columns repaired as the processor does
// before its first claim, rows written as a test needs them.
class OutboxClaim : public ::testing::Test {
protected:
    // The connection member is already open when this body runs. EXPECT is used because the ASSERT
    // macros return from the function, which a constructor does not allow.
    OutboxClaim() { EXPECT_TRUE(ensure_outbox_columns(connection_).has_value()); }

    // created and updated are SQL expressions, such as the result of ago(), and are spliced in
    // without quotes; the other arguments become quoted literals. Each row lands in channel 'c'
    // and chat 'tg:1' with message id id + "-m", so insert("lost", ...) refers to message lost-m.
    void insert(const std::string& id, const std::string& status, const std::string& created,
                const std::string& updated, const std::string& content = "text") {
        exec(connection_,
             "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, message_id, "
             "status, content, created_at, updated_at) VALUES ('" +
                 id + "', 'b', 'c', 'tg:1', '" + id + "-m', '" + status + "', '" + content + "', " +
                 created + ", " + updated + ")");
    }
    // Returns SQL text, not a time: SQLite works it out when the statement runs. The format is
    // that of the table's own timestamps, so text comparison follows time order.
    static std::string ago(int seconds) {
        return "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" + std::to_string(seconds) + " seconds')";
    }
    // Gives nullopt both for an empty queue and for a failed claim, but the failed claim also
    // fails the test.
    std::optional<std::string> claim_id() {
        auto claimed = claim_next_message(connection_);
        EXPECT_TRUE(claimed.has_value()) << claimed.error();
        if (!claimed || !*claimed) {
            return std::nullopt;
        }
        return (*claimed)->id;
    }
    Json row(const std::string& id) {
        return rows(connection_, "SELECT status, attempts, last_error FROM "
                                 "outbound_channel_messages WHERE id = '" +
                                     id + "'")[0];
    }

    ::tarn::testing::SyncTestDb db_;
    // Must stay below db_: members are built in declaration order, and this one opens db_.file().
    // Destruction runs in reverse, so the connection closes first.
    platform::sqlite::Connection connection_ = open_channel_database(db_.file()).value();
};

// Pending rows go by creation time, 20 seconds old before 10. The stale row was created 600
// seconds ago and still comes after both. The fourth claim finds nothing, because the claimed rows
// are now freshly updated 'sending' rows and sent or failed ones are not taken.
TEST_F(OutboxClaim, PendingRowsComeFirstThenStaleSendingOnes) {
    insert("stale", "sending", ago(600), ago(120));
    insert("newer", "pending", ago(10), ago(10));
    insert("older", "pending", ago(20), ago(20));
    insert("done", "sent", ago(900), ago(900));
    insert("gave-up", "failed", ago(900), ago(900));
    EXPECT_EQ(claim_id(), "older");
    EXPECT_EQ(claim_id(), "newer");
    EXPECT_EQ(claim_id(), "stale");
    EXPECT_EQ(claim_id(), std::nullopt);
    EXPECT_EQ(row("older"), Json::parse(R"({"attempts":1,"last_error":null,"status":"sending"})"));
    EXPECT_EQ(row("stale")["attempts"], 1);
}

TEST_F(OutboxClaim, RowsOfHeldChannelsStayAsTheyAre) {
    insert("held", "pending", ago(20), ago(20));
    insert("stale-held", "sending", ago(600), ago(120));
    exec(connection_, "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, "
                      "message_id, content) VALUES ('free', 'b', 'other', 'tg:1', 'free-m', 't')");
    // The set names channels to leave out. 'free' is the newest row but the only one outside 'c',
    // so it is taken ahead of the older ones.
    const auto claimed = claim_next_message(connection_, {"c"});
    ASSERT_TRUE(claimed.has_value()) << claimed.error();
    ASSERT_TRUE(claimed->has_value());
    EXPECT_EQ((*claimed)->id, "free");
    // Comparing with a Result that holds nullopt accepts only a successful claim that found
    // nothing; an error would not match.
    EXPECT_EQ(claim_next_message(connection_, {"c"}),
              Result<std::optional<PendingOutboundMessage>>(std::nullopt));
    // Being passed over costs nothing: no attempt is counted and the status stays, so the row can
    // be claimed as soon as the hold is dropped.
    EXPECT_EQ(row("held"), Json::parse(R"({"attempts":0,"last_error":null,"status":"pending"})"));
    EXPECT_EQ(claim_id(), "held");
    EXPECT_EQ(claim_id(), "stale-held");
}

// A row waiting to be tried again holds back the rows of its chat until its time; a chat with a
// delivery under way is passed over; other chats go on.
TEST_F(OutboxClaim, AWaitingRowHoldsBackItsChatAndABusyChatIsPassedOver) {
    const auto add = [&](const std::string& id, const std::string& chat, int age) {
        exec(connection_, "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, "
                          "message_id, content, created_at) VALUES ('" +
                              id + "', 'b', 'c', '" + chat + "', '" + id + "-m', 't', " + ago(age) +
                              ")");
    };
    // The offset needs its sign, as in "+30" or "-1", because it becomes part of an SQLite time
    // modifier.
    const auto retry_in = [&](const std::string& id, const std::string& offset) {
        exec(connection_, "UPDATE outbound_channel_messages SET retry_at = strftime('%Y-%m-%dT%H:"
                          "%M:%fZ', 'now', '" +
                              offset + " seconds') WHERE id = '" + id + "'");
    };
    add("waiting", "tg:1", 40);
    retry_in("waiting", "+30");
    add("behind", "tg:1", 30);
    add("busy", "tg:3", 50);
    add("other", "tg:2", 10);
    const std::set<OutboxChat> busy{{"c", "tg:3"}};
    const auto next = [&](const std::set<OutboxChat>& chats) -> std::optional<std::string> {
        auto claimed = claim_next_message(connection_, {}, chats);
        EXPECT_TRUE(claimed.has_value()) << claimed.error();
        return claimed && *claimed ? std::optional((*claimed)->id) : std::nullopt;
    };
    // By age the order is busy (50), waiting (40), behind (30), other (10). busy is left out by
    // the set, waiting is 30 seconds early, and behind shares its chat, so the youngest row wins.
    EXPECT_EQ(next(busy), "other");
    EXPECT_EQ(next(busy), std::nullopt);
    retry_in("waiting", "-1");
    EXPECT_EQ(next(busy), "waiting");
    // Claiming clears retry_at, so the old retry time no longer holds back the chat.
    EXPECT_EQ(rows(connection_, "SELECT retry_at FROM outbound_channel_messages WHERE id = "
                                "'waiting'")[0]["retry_at"],
              nullptr);
    // waiting is now 'sending' in the same chat, yet behind is claimed: a chat counts as busy only
    // when the caller lists it, and this set names only tg:3.
    EXPECT_EQ(next(busy), "behind");
    EXPECT_EQ(next({}), "busy");
}

TEST_F(OutboxClaim, ASendingRowIsClaimedAgainAfterSixtySeconds) {
    // Created 300 seconds ago but updated 59 seconds ago, and not claimed: staleness is measured
    // from updated_at.
    insert("fresh", "sending", ago(300), ago(59));
    EXPECT_EQ(claim_id(), std::nullopt);
    // Moves the row to the 60 second limit and gives it the traces of an earlier try. The new
    // claim raises attempts from 1 to 2 and clears last_error.
    exec(connection_, "UPDATE outbound_channel_messages SET attempts = 1, last_error = 'x', "
                      "updated_at = " +
                          ago(60) + " WHERE id = 'fresh'");
    EXPECT_EQ(claim_id(), "fresh");
    EXPECT_EQ(row("fresh"), Json::parse(R"({"attempts":2,"last_error":null,"status":"sending"})"));
    // Just claimed: its age starts again.
    EXPECT_EQ(claim_id(), std::nullopt);
}

TEST_F(OutboxClaim, TextRowsWithoutContentTakeTheSavedMessage) {
    exec(connection_, "INSERT INTO conversations (id) VALUES ('conv')");
    exec(connection_, "INSERT INTO messages (id, conversation_id, role, content, sequence) "
                      "VALUES ('saved-m', 'conv', 'assistant', 'from the chat', 1)");
    // Content of a single space counts as missing, so the text comes from the saved message that
    // message_id points to.
    insert("saved", "pending", ago(30), ago(30), " ");
    exec(connection_,
         "UPDATE outbound_channel_messages SET message_id = 'saved-m' WHERE id = 'saved'");
    auto claimed = claim_next_message(connection_);
    ASSERT_TRUE(claimed.has_value() && claimed->has_value());
    EXPECT_EQ((*claimed)->content, "from the chat");

    insert("lost", "pending", ago(20), ago(20), "");
    const auto missing = claim_next_message(connection_);
    // A missing saved message makes the claim return an error and also marks the row failed, with
    // a shorter text in last_error. The failed row is out of the queue, so the next claim goes on
    // to another row.
    EXPECT_EQ(missing.error(), "Outbox message lost referenced missing saved message lost-m");
    EXPECT_EQ(row("lost"), Json::parse(R"({"attempts":1,"last_error":"Saved message not found",)"
                                       R"("status":"failed"})"));

    // An approval row is never looked up, whatever its content.
    insert("ask", "pending", ago(10), ago(10), "");
    exec(connection_, "UPDATE outbound_channel_messages SET kind = 'approval_request', "
                      "payload_json = '{}' WHERE id = 'ask'");
    auto approval = claim_next_message(connection_);
    ASSERT_TRUE(approval.has_value() && approval->has_value()) << approval.error();
    EXPECT_EQ((*approval)->content, "");
    EXPECT_EQ((*approval)->payload_json, "{}");
}

TEST_F(OutboxClaim, DecodesStoredValuesAndStopsAtAnUnreadableId) {
    insert("odd", "pending", ago(30), ago(30));
    // A kind that is stored as a blob is read back as "message", which in turn makes the NULL
    // content be looked up under odd-m.
    exec(connection_, "UPDATE outbound_channel_messages SET content = NULL, kind = X'00', "
                      "delivery_attempt_id = 'att-1' WHERE id = 'odd'");
    exec(connection_, "INSERT INTO conversations (id) VALUES ('conv')");
    exec(connection_, "INSERT INTO messages (id, conversation_id, role, content, sequence) "
                      "VALUES ('odd-m', 'conv', 'assistant', 'saved', 1)");
    auto claimed = claim_next_message(connection_);
    ASSERT_TRUE(claimed.has_value() && claimed->has_value()) << claimed.error();
    EXPECT_EQ(**claimed,
              (PendingOutboundMessage{"odd", "b", "c", "tg:1", "odd-m", "saved", "message",
                                      std::nullopt, "att-1", std::nullopt, 0, 1}));

    insert("blob", "pending", ago(20), ago(20));
    // Unlike kind, a chat id that cannot be read has no fallback: the claim returns an error. The
    // row was marked 'sending' before its values were decoded.
    exec(connection_, "UPDATE outbound_channel_messages SET chat_id = X'01' WHERE id = 'blob'");
    const auto refused = claim_next_message(connection_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Failed to decode outbox chat id: "))
        << refused.error();
    // The claim stands: the row is claimed again once it is stale.
    EXPECT_EQ(row("blob")["status"], "sending");
}

} // namespace
} // namespace tarn::channels::outbox
