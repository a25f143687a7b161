/*
 * Feeds JSON values into SQLite statements and checks what SQLite stores, computes or refuses.
 * Values go in through prepare_bound, run_bound or for_each_row and come back as text through a
 * RowReader over the statement's current row. The fixture opens a new in-memory database for each
 * test, so rows inserted by one test are not there for the next, while the cases inside a test
 * share one connection. Errors are compared as whole strings, which makes SQLite's own wording
 * part of what is expected.
 */
#include "platform/sqlite/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite/row_reader.hpp"

namespace tarn::platform::sqlite {
namespace {

// An in-memory database with one table of any values.
class SqliteValues : public ::testing::Test {
protected:
    SqliteValues() : db_(Connection::open(":memory:", {}).value()) {
        // The value column has no declared type, so SQLite applies no conversion and keeps a value
        // in the storage class it was bound with.
        EXPECT_TRUE(db_.execute_script("CREATE TABLE t (id INTEGER PRIMARY KEY, value)"));
    }

    // The storage class and the text of what `sql` selects as its only row, ?1… bound to values.
    std::pair<std::string, std::string> read_back(std::string_view sql,
                                                  std::span<const Json> values) {
        // The SQL must name its columns type and value, because they are read by name below.
        auto statement = prepare_bound(db_, sql, values);
        EXPECT_TRUE(statement) << statement.error();
        auto row = statement->step();
        EXPECT_TRUE(row && *row);
        const RowReader reader(*statement);
        // A NULL has no text and comes back as "?", which keeps it apart from a stored empty
        // string.
        return {reader.text("type").value_or("?"), reader.text("value").value_or("?")};
    }

    // The in-memory database lives only as long as this connection, so the table goes away with
    // the fixture.
    Connection db_;
};

TEST_F(SqliteValues, JsonValuesBindByKind) {
    struct Case {
        Json value;
        const char* type;
        const char* text; // the stored value as SQLite's text
    };
    // SQLite integers are signed 64-bit. 1 << 63 is one more than the largest of them, so it is
    // bound as the text of its digits instead of turning negative or losing digits as a real.
    // Arrays and objects are bound as compact JSON text with sorted keys: k before a goes in, a
    // before k comes out.
    const std::vector<Case> cases = {
        {Json(nullptr), "null", "?"},
        {Json(true), "integer", "1"},
        {Json(false), "integer", "0"},
        {Json(std::numeric_limits<std::int64_t>::min()), "integer", "-9223372036854775808"},
        {Json(std::numeric_limits<std::int64_t>::max()), "integer", "9223372036854775807"},
        {Json(std::uint64_t{1} << 63), "text", "9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "text", "18446744073709551615"},
        {Json(1.5), "real", "1.5"},
        {Json(""), "text", ""},
        {Json("t"), "text", "t"},
        {Json::parse(R"({"k":1,"a":[true,null]})"), "text", R"({"a":[true,null],"k":1})"},
        {Json::parse(R"([1,{"b":2,"a":"x"}])"), "text", R"([1,{"a":"x","b":2}])"},
    };
    for (const auto& [value, type, text] : cases) {
        const std::vector<Json> values = {value};
        // Both columns use ?1, so one value fills them. typeof sees the value as bound, before the
        // cast; casting NULL gives NULL again, hence the "?" of the first case.
        const auto [stored_type, stored] =
            read_back("SELECT typeof(?1) AS type, CAST(?1 AS TEXT) AS value", values);
        EXPECT_EQ(stored_type, type) << value.dump();
        EXPECT_EQ(stored, text) << value.dump();
    }
}

TEST_F(SqliteValues, ParametersTakeTheirValues) {
    struct Case {
        const char* sql;
        std::vector<Json> values;
        const char* value;
    };
    // A numbered name picks its value by number whatever its prefix: ":2 || :1 || :2" over a and b
    // gives "bab". A parameter left without a value stays NULL, and NULL makes the whole ||
    // expression NULL, hence "?". One name that is not a number puts the whole statement in order
    // of appearance, so $2 in "$2 || $name" takes the first value.
    const std::vector<Case> cases = {
        {"SELECT 'text' AS type, ?1 || ?2 AS value", {Json("a"), Json("b")}, "ab"},
        {"SELECT 'text' AS type, ?1 || ?2 AS value", {Json("a")}, "?"},
        {"SELECT 'text' AS type, $2 || $1 AS value", {Json("a"), Json("b")}, "ba"},
        {"SELECT 'text' AS type, :2 || :1 || :2 AS value", {Json("a"), Json("b")}, "bab"},
        {"SELECT 'text' AS type, @2 || @1 AS value", {Json("a"), Json("b")}, "ba"},
        // Names that are not numbers keep the order they appear in.
        {"SELECT 'text' AS type, $later || $sooner AS value", {Json("a"), Json("b")}, "ab"},
        {"SELECT 'text' AS type, $2 || $name AS value", {Json("a"), Json("b")}, "ab"},
    };
    for (const auto& [sql, values, value] : cases) {
        // The type column is a constant that only satisfies read_back, so just the second of the
        // pair is compared.
        EXPECT_EQ(read_back(sql, values).second, value) << sql;
    }
}

TEST_F(SqliteValues, ErrorsReadWithTheFailureWhenGiven) {
    struct Case {
        std::string_view sql;
        std::vector<Json> values;
        std::string_view failure;
        const char* error;
    };
    // An empty failure leaves SQLite's message alone; otherwise the two are joined by ": ". More
    // values than parameters is an error, although fewer is not. The last case prepares and binds
    // well and fails only when it runs, so errors of that step must carry the prefix too.
    const std::vector<Case> cases = {
        {"SELECT missing FROM t", {}, {}, "no such column: missing"},
        {"SELECT missing FROM t", {}, "Failed to look", "Failed to look: no such column: missing"},
        {"SELECT ?1", {Json(1), Json(2)}, {}, "column index out of range"},
        {"SELECT ?1", {Json(1), Json(2)}, "Failed", "Failed: column index out of range"},
        {"INSERT INTO t (id) VALUES (1), (1)",
         {},
         "Failed to add",
         "Failed to add: UNIQUE constraint failed: t.id"},
    };
    for (const auto& [sql, values, failure, error] : cases) {
        auto done = run_bound(db_, sql, values, failure);
        ASSERT_FALSE(done) << sql;
        EXPECT_EQ(done.error(), error) << sql;
    }
}

TEST_F(SqliteValues, RunBoundRunsToTheEnd) {
    ASSERT_TRUE(run_bound(db_, "INSERT INTO t (id, value) VALUES (?1, ?2), (?3, ?4)",
                          {Json(1), Json("one"), Json(2), Json(nullptr)}));
    // The values are given as id, then value, although ?2 comes first in the SQL: the numbers
    // decide, not the places.
    ASSERT_TRUE(run_bound(db_, "UPDATE t SET value = ?2 WHERE id = ?1", {Json(2), Json("two")}));
    // group_concat skips NULLs, so the result would be just "one" if the update had not replaced
    // the NULL of row 2.
    auto statement = prepare_bound(db_, "SELECT group_concat(value, ',') FROM t", {});
    ASSERT_TRUE(statement) << statement.error();
    auto row = step_row(*statement);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(RowReader(*statement).text_at(0).value(), "one,two");
}

TEST_F(SqliteValues, ForEachRowVisitsRowsInOrderUpToTheLimit) {
    ASSERT_TRUE(
        db_.execute_script("INSERT INTO t (id, value) VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    struct Case {
        std::optional<std::size_t> max_rows;
        const char* seen;
    };
    // No limit visits all three rows, 0 visits none, and a limit above the row count is simply not
    // reached.
    const Case cases[] = {{std::nullopt, "abc"}, {0, ""}, {2, "ab"}, {5, "abc"}};
    for (const auto& [max_rows, seen] : cases) {
        std::string visited;
        const std::vector<Json> values = {Json(0)};
        auto done = for_each_row(
            db_, "SELECT value FROM t WHERE id > ?1 ORDER BY id", values, "Failed",
            [&](const RowReader& row) -> Status {
                visited += row.text("value").value_or("?");
                return {};
            },
            max_rows);
        // Stopping at the limit counts as success, even when no row was visited.
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(visited, seen);
    }
}

TEST_F(SqliteValues, ForEachRowStopsAtTheFirstRowError) {
    ASSERT_TRUE(db_.execute_script("INSERT INTO t (id, value) VALUES (1, 'a'), (2, 'b')"));
    int visits = 0;
    // The callback's own error comes back as it is, without the "Failed" given for database
    // errors. One visit shows that the second row was not handed over after the refusal.
    auto done = for_each_row(db_, "SELECT value FROM t", {}, "Failed", [&](const RowReader&) {
        ++visits;
        // The lambda names no return type, so wrapping the error in Status is what makes it return
        // one.
        return Status(fail("row refused"));
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "row refused");
    EXPECT_EQ(visits, 1);

    // Here the statement itself cannot be prepared, so the error does get the prefix.
    auto broken = for_each_row(db_, "SELECT missing FROM t", {}, "Failed to list",
                               [](const RowReader&) -> Status { return {}; });
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "Failed to list: no such column: missing");
}

} // namespace
} // namespace tarn::platform::sqlite
