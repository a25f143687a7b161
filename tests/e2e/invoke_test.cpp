/*
 * Drives the page's `window.__TARN_IPC__` bridge in the running application and checks what comes
 * back: single values, many calls at once, answers of a few megabytes, failures partway through an
 * answer, statements cut off by a reload, and names that are turned down. Simple cases go through
 * `invoke` and are compared with `resolved` or `rejected`; the rest hand a script body to `run`,
 * and what the script returns becomes the outcome's value. The SQLite cases first open a session
 * and pass its `sessionId` to the later selects.
 */
#include "app_test.hpp"

namespace tarn::e2e {
namespace {

using InvokeTest = AppTest;

TEST_F(InvokeTest, SyncAndAsyncCommandsAnswerWithTheirValues) {
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
    // Built from the session's own data home, so the expected path follows wherever the test
    // desktop keeps its files.
    const auto log_path = session().desktop().data_home() / "VeskTarn" / "logs" / "app.log";
    EXPECT_EQ(invoke("app_get_log_path"), resolved(log_path.string()));
}

TEST_F(InvokeTest, TheSetUpManagesTheSyncLoginStore) {
    // A resolved null means the command ran and found no login; a rejection would mean it could
    // not run at all.
    EXPECT_EQ(invoke("sync_load_auth_state"), resolved(nullptr));
}

TEST_F(InvokeTest, CallsInFlightTogetherEachGetTheirOwnAnswer) {
    // The index modulo three picks the command: 0 asks for the log path, 1 for the platform, 2 for
    // an unknown name, and 3 starts over. Neighbouring calls thus expect different answers, and a
    // swapped one shows. The rejection is caught at once, as otherwise `Promise.all` would fail as
    // a whole.
    const auto outcome = run(R"JS(
        const ipc = window.__TARN_IPC__;
        const calls = [];
        for (let i = 0; i < 60; i++) {
          calls.push(i % 3 === 0 ? ipc.invoke('app_get_log_path')
                     : i % 3 === 1 ? ipc.invoke('app_get_host_platform')
                     : ipc.invoke('no_such_command').catch((error) => 'rejected: ' + error));
        }
        const answers = await Promise.all(calls);
        const expected = answers.map((_, i) => i % 3 === 0 ? answers[0]
                         : i % 3 === 1 ? 'linux' : 'rejected: Command no_such_command not found');
        return { answers, expected };
    )JS");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value["answers"], outcome.value["expected"]);
    // The log path slots were compared with `answers[0]`, which proves them equal to one another
    // but not right; this pins the value itself.
    EXPECT_TRUE(outcome.value["answers"][0].get<std::string>().ends_with("/logs/app.log"));
}

TEST_F(InvokeTest, ALargeAnswerArrivesWholeAndSmallOnesStayInTheReply) {
    // With 600 characters of padding in a row, 5000 rows come to over 3,000,000 characters and 3
    // rows to about 1,800. `window.fetch` is wrapped before the two selects and put back before
    // the refused call, so `seen` covers just those two. The `odd` column mixes a non-ASCII
    // letter, a quote and a backslash to show that encoding and escaping survive the large path.
    const auto outcome = run(R"JS(
        const ipc = window.__TARN_IPC__;
        const { sessionId } = await ipc.invoke('sqlite_open', { path: 'sqlite:large-reply.db' });
        const select = (count) => ipc.invoke('sqlite_select', { sessionId, values: [count], sql:
            `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?1)
             SELECT x, printf('%0600d', x) AS padded, 'é"\\' AS odd FROM n` });
        const seen = [];
        const realFetch = window.fetch;
        window.fetch = (...args) => { seen.push(String(args[0])); return realFetch(...args); };
        const small = await select(3);
        const large = await select(5000);
        window.fetch = realFetch;
        const refused = await ipc.invoke('sqlite_select', { sessionId: 'none', sql: 'SELECT 1' })
            .catch((error) => 'rejected: ' + error);
        return { small: small.length, rows: large.length, last: large[4999].x,
                 padded: large[4999].padded.length, odd: large[0].odd, pageFetches: seen.length,
                 refused };
    )JS");
    // The bridge reads the large answer with its own fetch, not the page's.
    EXPECT_EQ(outcome, resolved({{"small", 3},
                                 {"rows", 5000},
                                 {"last", 5000},
                                 {"padded", 600},
                                 {"odd", "é\"\\"},
                                 {"pageFetches", 0},
                                 {"refused", "rejected: SQLite session none not found"}}));
}

TEST_F(InvokeTest, AFailureAfterALargeAnswerBeganRejectsTheCallWithItsError) {
    // Row 3000 fails long after the first 256 KiB of rows went to the page.
    const auto outcome = run(R"JS(
        const ipc = window.__TARN_IPC__;
        const { sessionId } = await ipc.invoke('sqlite_open', { path: 'sqlite:late-failure.db' });
        const select = (late) => ipc.invoke('sqlite_select', { sessionId, sql:
            `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000)
             SELECT x, printf('%0600d', x) AS padded,
                    CASE WHEN x = 3000 THEN ${late} END AS late FROM n` })
            .then((rows) => 'rows: ' + rows.length, (error) => 'rejected: ' + error);
        return [await select("json('{')"), await select("CAST(x'ff' AS TEXT)"),
                await select('NULL')];
    )JS");
    // The first failure is raised by SQLite while it computes row 3000. In the second, SQLite
    // yields the byte 0xff as text, and decoding it fails; column 2 is `late`, counting from zero.
    // The third select finds the session still usable after both.
    EXPECT_EQ(outcome,
              resolved({"rejected: Failed to select SQLite rows: malformed JSON",
                        "rejected: Failed to decode SQLite text column: invalid UTF-8 at byte 0 "
                        "of column 2",
                        "rows: 5000"}));
}

TEST_F(InvokeTest, AStatementRunsBesideTheWindowAndOtherSessionsAndEndsWithItsPage) {
    const auto started = run(R"JS(
        const ipc = window.__TARN_IPC__;
        const { sessionId } = await ipc.invoke('sqlite_open', { path: 'sqlite:endless.db' });
        // Never answered: it counts without end until its page goes.
        ipc.invoke('sqlite_select', { sessionId, sql:
            'WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n' });
        // A command of the window's own thread answers meanwhile, and so does another session.
        const platform = await ipc.invoke('app_get_host_platform');
        const other = await ipc.invoke('sqlite_open', { path: 'sqlite:endless.db' });
        const rows = await ipc.invoke('sqlite_select',
                                      { sessionId: other.sessionId, sql: 'SELECT 2 AS two' });
        return { sessionId, platform, rows };
    )JS");
    // The endless select is not awaited in the script, so reaching this line already shows that it
    // held up neither the window's thread nor the second session on the same database.
    ASSERT_TRUE(started.ok) << started.value;
    EXPECT_EQ(started.value["platform"], "linux");
    EXPECT_EQ(started.value["rows"], Json::array({{{"two", 2}}}));
    // The old page's variables go with it, so the session id was carried out in `started` and is
    // handed to the new page as `args[0]`.
    reload();
    // The session's connection is free for the new page once the statement has been interrupted.
    const auto after = run(R"JS(
        return await window.__TARN_IPC__.invoke('sqlite_select',
                                                { sessionId: args[0], sql: 'SELECT 1 AS one' });
    )JS",
                           Json::array({started.value["sessionId"]}));
    EXPECT_EQ(after, resolved(Json::array({{{"one", 1}}})));
}

TEST_F(InvokeTest, UnknownCommandsAreRejectedByTheirExactName) {
    // After the first, these are near misses of a real command: a wrong capital, a space after or
    // before, a letter too many or too few, all capitals. A lookup that trimmed, ignored case or
    // matched prefixes would answer one of them with `linux`.
    for (const char* name :
         {"get_bot2", "app_get_host_Platform", "app_get_host_platform ", " app_get_host_platform",
          "app_get_host_platformx", "app_get_host_platfor", "APP_GET_HOST_PLATFORM"}) {
        // The name is printed in quotes on failure so that a stray space can be seen.
        EXPECT_EQ(invoke(name), rejected(fmt::format("Command {} not found", name)))
            << "name: \"" << name << '"';
    }
}

TEST_F(InvokeTest, PluginCommandsOutsideTheAccessTablesAreRefused) {
    // Names starting with `plugin:` get the ACL message, not the "not found" one. The keys include
    // an unknown plugin, a name with a capital letter and a key with no `|` part.
    for (const char* key :
         {"plugin:window|set_size", "plugin:event|listen_all", "plugin:event|Listen",
          "plugin:no-such-plugin|anything", "plugin:event"}) {
        EXPECT_EQ(invoke(key), rejected(fmt::format("Command {} not allowed by ACL", key)))
            << "key: " << key;
    }
}

} // namespace
} // namespace tarn::e2e
