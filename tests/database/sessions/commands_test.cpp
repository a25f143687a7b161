#include "database/sessions/session_manager.hpp"

#include <gtest/gtest.h>

#include "app_dirs.hpp"
#include "app/commands/table.hpp"
#include "support/command_harness.hpp"

namespace tarn::sqlite_service {
namespace {

class SqliteCommands : public ::testing::Test {
protected:
    SqliteCommands() { harness_.app().manage(std::make_shared<SqliteSessionManager>()); }

    testing::CommandAnswer call(const std::string& command, const Json& payload) {
        return harness_.call(registry_, command, payload);
    }

    Json ok(const std::string& command, const Json& payload) {
        auto answer = call(command, payload);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }

    AppDirs dirs_;
    testing::CommandHarness harness_{kTestIdentifier};
    command_registry::Registry registry_ = build_command_registry();
};

TEST_F(SqliteCommands, SessionLifecycleThroughTheRegistry) {
    auto opened = ok("sqlite_open", {{"path", "sqlite:vesk-tarn.db"},
                                     {"staleSessionReplacementKey", "app-db"}});
    ASSERT_TRUE(opened.is_object());
    ASSERT_EQ(opened.size(), 1u);
    const auto id = opened.at("sessionId").get<std::string>();

    EXPECT_EQ(ok("sqlite_execute", {{"sessionId", id}, {"sql", "CREATE TABLE t (v)"}}).dump(),
              R"({"rowsAffected":0,"lastInsertId":0})");
    EXPECT_EQ(ok("sqlite_execute", {{"sessionId", id},
                                    {"sql", "INSERT INTO t VALUES (?1), (?2)"},
                                    {"values", Json::array({18446744073709551615ULL, "x"})}})
                  .dump(),
              R"({"rowsAffected":2,"lastInsertId":2})");
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id},
                                   {"sql", "SELECT v, typeof(v) AS kind FROM t ORDER BY rowid"},
                                   {"values", nullptr}})
                  .dump(),
              R"([{"kind":"text","v":"18446744073709551615"},{"kind":"text","v":"x"}])");

    EXPECT_EQ(ok("sqlite_close", {{"sessionId", id}}), Json(nullptr));
    auto gone = call("sqlite_select", {{"sessionId", id}, {"sql", "SELECT 1"}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.value, Json("SQLite session " + id + " not found"));
    EXPECT_EQ(ok("sqlite_close", {{"sessionId", id}}), Json(nullptr));
}

TEST_F(SqliteCommands, RejectionsCarryTheirTexts) {
    const auto id = ok("sqlite_open", {{"path", "sqlite:r.db"}}).at("sessionId").get<std::string>();
    struct Case {
        const char* command;
        Json payload;
        Json error;
    };
    const Case cases[] = {
        {"sqlite_execute", {{"sessionId", id}, {"sql", "INSERT INTO nowhere VALUES (1)"}},
         "Failed to execute SQLite statement: no such table: nowhere"},
        {"sqlite_select", {{"sessionId", id}, {"sql", "SELECT CAST('1e999' AS REAL) AS v"}},
         "Cannot encode non-finite SQLite float value: inf"},
        {"sqlite_select", {{"sessionId", id}, {"sql", "SELECT 1"}, {"values", "not a list"}},
         "invalid args `values` for command `sqlite_select`: invalid type: string \"not a list\", "
         "expected a sequence"},
        {"sqlite_open", {{"staleSessionReplacementKey", "k"}},
         "invalid args `path` for command `sqlite_open`: command sqlite_open missing required key "
         "path"},
    };
    for (const auto& [command, payload, error] : cases) {
        auto answer = call(command, payload);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, error) << command;
    }
}

}  // namespace
}  // namespace tarn::sqlite_service
