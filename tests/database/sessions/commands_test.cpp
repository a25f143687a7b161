#include "database/sessions/session_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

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

TEST_F(SqliteCommands, PathsHoldingANulByteAreRefusedAndOpenNothing) {
    const auto config = dirs_.config_dir();
    using namespace std::string_literals;
    for (const std::string& path :
         {"sqlite:vesk-tarn.db\0.evil"s, "x\0suffix.db"s, (config / "abs.db").string() + "\0.x"s}) {
        auto answer = call("sqlite_open", {{"path", path}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, Json("Invalid path: the path holds a NUL byte"));
    }
    for (const char* name : {"vesk-tarn.db", "x", "abs.db"}) {
        EXPECT_FALSE(std::filesystem::exists(config / name)) << name;
    }
}

TEST_F(SqliteCommands, FunctionPointersAndUnsafePragmasAreRefused) {
    const auto id =
        ok("sqlite_open", {{"path", "sqlite:guarded.db"}}).at("sessionId").get<std::string>();
    ok("sqlite_execute", {{"sessionId", id}, {"sql", "CREATE TABLE t (v)"}});
    const auto schema_version = [&] {
        return ok("sqlite_select", {{"sessionId", id}, {"sql", "PRAGMA schema_version"}});
    };
    const Json version_before = schema_version();
    const std::string select = "Failed to select SQLite rows: ";
    const std::string execute = "Failed to execute SQLite statement: ";
    const std::string tokenizer = "fts3_tokenizer is not allowed in SQL sessions (authorization "
                                  "denied)";
    const auto pragma = [](const char* name) {
        return fmt::format("PRAGMA {} cannot be set in SQL sessions (authorization denied)", name);
    };
    struct Case {
        const char* command;
        const char* sql;
        Json values;
        std::string error;
    };
    // Bound arguments pass the connection's own fts3_tokenizer switch, so the refusal comes first.
    const Case cases[] = {
        {"sqlite_select", "SELECT fts3_tokenizer('simple') AS p", nullptr, select + tokenizer},
        {"sqlite_select", "SELECT hex(FTS3_TOKENIZER(?1)) AS p", {"simple"}, select + tokenizer},
        {"sqlite_execute", "SELECT fts3_tokenizer('x', x'4141414141414141')", nullptr,
         execute + tokenizer},
        {"sqlite_execute", "SELECT fts3_tokenizer(?1, ?2)", {"x", "AAAAAAAA"}, execute + tokenizer},
        {"sqlite_execute", "PRAGMA temp_store_directory = '/tmp'", nullptr,
         execute + pragma("temp_store_directory")},
        {"sqlite_execute", "PRAGMA trusted_schema = ON", nullptr, execute + pragma("trusted_schema")},
        {"sqlite_execute", "PRAGMA main.Schema_Version = 4242", nullptr,
         execute + pragma("schema_version")},
    };
    for (const auto& [command, sql, values, error] : cases) {
        auto answer = call(command, {{"sessionId", id}, {"sql", sql}, {"values", values}});
        EXPECT_FALSE(answer.ok) << sql;
        EXPECT_EQ(answer.value, Json(error)) << sql;
    }
    // No tokenizer was registered, so the table that would call through it is refused.
    auto table = call("sqlite_execute", {{"sessionId", id},
                                         {"sql", "CREATE VIRTUAL TABLE docs USING fts3(b, tokenize=x)"}});
    EXPECT_FALSE(table.ok);
    EXPECT_EQ(table.value, Json(execute + "unknown tokenizer: x"));
    // Reading the pragmas stays allowed, and nothing changed.
    EXPECT_EQ(schema_version(), version_before);
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "PRAGMA trusted_schema"}}),
              Json::parse(R"([{"trusted_schema":1}])"));
}

}  // namespace
}  // namespace tarn::sqlite_service
