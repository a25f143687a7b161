/*
 * Runs short SQL statements against a fresh database and compares the JSON text that comes back,
 * which pins the conversion in both directions: JSON values bound as parameters, and SQLite values
 * written as row text. The fixture owns the database, and `row_text` cuts a one-row result down to
 * the row itself so that a case can state just that row. Comparisons are mostly of exact text, so
 * key order, number spelling and escaping are part of what is checked. The larger tests go through
 * `select_text` or `select_parts` directly, because they look at whole results, error texts or the
 * way a result is split.
 */
#include "database/sessions/statements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sqlite/connection.hpp"
#include "support/selected_rows.hpp"
#include "support/temp_dir.hpp"

namespace tarn::database::sessions {
namespace {

using platform::sqlite::Connection;

using testing::select_parts;
using testing::select_text;

class Conversions : public ::testing::Test {
protected:
    // Opening uses `dir_`, so `dir_` has to stay declared above `db_`: members are built in
    // declaration order. Destruction runs the other way, so the connection goes before the
    // directory object.
    Conversions() : db_(Connection::open(dir_ / "conversions.db", {}).value()) {}

    // The only row of a result, as its JSON text.
    Result<std::string> row_text(const std::string& sql, const std::vector<Json>& values = {}) {
        auto rows = select_text(db_, sql, values);
        if (!rows) {
            return fail(rows.error());
        }
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. After a
        // failed count the function still returns, and the caller's comparison fails as well.
        EXPECT_EQ(Json::parse(*rows).size(), 1u) << sql;
        // Drops the array's brackets: `[{"v":1}]` becomes `{"v":1}`. The text is cut, not parsed
        // and written again, so callers compare the characters exactly as the select produced
        // them.
        return rows->substr(1, rows->size() - 2);
    }

    testing::TempDir dir_;
    Connection db_;
};

TEST_F(Conversions, ParametersBindByJsonKind) {
    struct Case {
        const char* value;
        const char* type;
        const char* stored; // the stored value as the row reads it back
    };
    // The integer rows walk over the edges of 64 bits. Up to 9223372036854775807 a number binds as
    // INTEGER; from there to 18446744073709551615 it binds as TEXT, which keeps every digit.
    // Outside that range it is a double, so -9223372036854775809 comes back rounded to
    // -9223372036854775808.0. Arrays and objects bind as compact JSON text with sorted keys, which
    // is why `a` precedes `k`.
    const Case cases[] = {
        {"null", "null", "null"},
        {"true", "integer", "1"},
        {"false", "integer", "0"},
        {"0", "integer", "0"},
        {"-1", "integer", "-1"},
        {"-9223372036854775808", "integer", "-9223372036854775808"},
        {"9223372036854775807", "integer", "9223372036854775807"},
        {"9223372036854775808", "text", "\"9223372036854775808\""},
        {"18446744073709551615", "text", "\"18446744073709551615\""},
        {"18446744073709551616", "real", "18446744073709551616.0"},
        {"-9223372036854775809", "real", "-9223372036854775808.0"},
        {"1.25", "real", "1.25"},
        {"1e2", "real", "100.0"},
        {"\"t\"", "text", "\"t\""},
        {"\"\"", "text", "\"\""},
        {R"({"k":1,"a":[true,null]})", "text", R"("{\"a\":[true,null],\"k\":1}")"},
        {R"([1,{"b":2,"a":"x"}])", "text", R"("[1,{\"a\":\"x\",\"b\":2}]")"},
    };
    for (const auto& [value, type, stored] : cases) {
        // Both uses of `?1` share one bound value. `typeof` is needed beside it because the value
        // alone does not show its storage class, and "type" sorts before "value", which fixes the
        // expected text.
        auto row = row_text("SELECT typeof(?1) AS type, ?1 AS value", {Json::parse(value)});
        ASSERT_TRUE(row) << value << ": " << row.error();
        EXPECT_EQ(*row, fmt::format(R"({{"type":"{}","value":{}}})", type, stored)) << value;
    }
}

TEST_F(Conversions, ParametersFillInListOrder) {
    auto row = row_text("SELECT ?1 || ?2 AS joined, ?3 AS third", {Json("a"), Json("b"), Json(3)});
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(*row, R"({"joined":"ab","third":3})");

    // Too few values is no error: an unbound parameter is NULL to SQLite.
    auto missing = row_text("SELECT ?1 AS only", {});
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(*missing, R"({"only":null})");

    // Too many values is an error, unlike too few: there is no second parameter to bind to, and
    // SQLite's own range message is passed on behind the prefix.
    auto surplus = select_text(db_, "SELECT ?1", std::vector<Json>{Json(1), Json(2)});
    ASSERT_FALSE(surplus);
    EXPECT_EQ(surplus.error(), "Failed to select SQLite rows: column index out of range");
}

TEST_F(Conversions, NumberedParametersTakeTheValueOfTheirNumber) {
    struct Case {
        const char* sql;
        const char* row;
    };
    // SQLite hands out slots to named parameters by first appearance, so in `SELECT $2 AS b, $1 AS
    // a` the slot of `$2` is 1. Binding by slot would put "first" in `b`; the number in the name
    // has to win. In the last case one name is not a number, so the whole statement falls back to
    // order of appearance and `$2` takes "first".
    const Case cases[] = {
        {"SELECT $2 AS b, $1 AS a", R"({"a":"first","b":"second"})"},
        {"SELECT :2 AS b, :1 AS a, :2 AS again", R"({"a":"first","again":"second","b":"second"})"},
        {"SELECT @2 AS b, @1 AS a", R"({"a":"first","b":"second"})"},
        {"SELECT $1 AS a, $2 AS b", R"({"a":"first","b":"second"})"},
        // Names that are not numbers keep the order they appear in.
        {"SELECT $later AS x, $sooner AS y", R"({"x":"first","y":"second"})"},
        {"SELECT $2 AS b, $name AS n", R"({"b":"first","n":"second"})"},
    };
    for (const auto& [sql, expected] : cases) {
        auto row = row_text(sql, {Json("first"), Json("second")});
        ASSERT_TRUE(row) << sql << ": " << row.error();
        EXPECT_EQ(*row, expected) << sql;
    }

    ASSERT_TRUE(execute_sql(db_, "CREATE TABLE t (id TEXT, name TEXT)", {}));
    ASSERT_TRUE(execute_sql(db_, "INSERT INTO t VALUES ('k', 'old')", {}));
    // By order of appearance this would set the name to 'k' where the id is 'new', match no row
    // and still succeed. That is why the row is read back afterwards.
    auto updated = execute_sql(db_, "UPDATE t SET name = $2 WHERE id = $1",
                               std::vector<Json>{Json("k"), Json("new")});
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(row_text("SELECT id, name FROM t").value_or(""), R"({"id":"k","name":"new"})");
}

TEST_F(Conversions, ValuesReadByStorageClass) {
    struct Case {
        const char* expression;
        const char* json;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would show as ...992. The blobs mix numbers of one, two and three digits with zero bytes,
    // and an empty blob must give `[]`, distinct from both null and the empty string.
    const Case cases[] = {
        {"NULL", "null"},
        {"9007199254740993", "9007199254740993"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775807", "9223372036854775807"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"'gr\xC3\xBC\xC3\x9F'", "\"gr\xC3\xBC\xC3\x9F\""},
        {"''", "\"\""},
        {"X'00FF'", "[0,255]"},
        {"X'0102FF'", "[1,2,255]"},
        {"X''", "[]"},
        {"X'0A096400630A'", "[10,9,100,0,99,10]"},
        // The declared type plays no part: a number kept as TEXT stays a string.
        {"CAST(12 AS TEXT)", "\"12\""},
    };
    for (const auto& [expression, json] : cases) {
        auto row = row_text(fmt::format("SELECT {} AS v", expression));
        ASSERT_TRUE(row) << expression << ": " << row.error();
        EXPECT_EQ(*row, fmt::format(R"({{"v":{}}})", json)) << expression;
    }
}

TEST_F(Conversions, StoredValuesKeepEvery64BitInteger) {
    ASSERT_TRUE(db_.execute_script("CREATE TABLE n (v INTEGER)"));
    // The smallest value is written as a subtraction because 9223372036854775808 does not fit a
    // signed 64-bit literal, even with a minus in front.
    const std::vector<Json> edges = {Json(std::int64_t{-9223372036854775807 - 1}),
                                     Json(std::int64_t{9223372036854775807}),
                                     Json(std::int64_t{(1LL << 53) + 1}), Json(0)};
    for (const auto& edge : edges) {
        ASSERT_TRUE(execute_sql(db_, "INSERT INTO n VALUES (?1)", std::vector<Json>{edge}));
    }
    // Rowid order is insertion order here, so row `i` belongs to `edges[i]`.
    auto text = select_text(db_, "SELECT v FROM n ORDER BY rowid", {});
    ASSERT_TRUE(text) << text.error();
    const auto rows = Json::parse(*text);
    ASSERT_EQ(rows.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(rows.at(i).at("v").get<std::int64_t>(), edges[i].get<std::int64_t>());
        // Needed beside the comparison above: `get` would also convert a float, so a 0 that came
        // back as 0.0 would pass there.
        EXPECT_TRUE(rows.at(i).at("v").is_number_integer());
    }
}

TEST_F(Conversions, KeysComeInByteOrderAndLaterDuplicatesWin) {
    auto sorted = row_text("SELECT 1 AS b, 2 AS a");
    ASSERT_TRUE(sorted);
    EXPECT_EQ(*sorted, R"({"a":2,"b":1})");

    // The key appears once in the text, with the value of the last column of that name.
    auto duplicate = row_text("SELECT 1 AS x, 2 AS x");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(*duplicate, R"({"x":2})");

    // By byte value the order is B (0x42), _ (0x5F), a (0x61), z (0x7A) and then the two-byte
    // letter starting with 0xC3. A sort that ignored case or followed a locale would differ.
    auto bytes = row_text("SELECT 1 AS \"\xC3\xA9\", 2 AS z, 3 AS a, 4 AS B, 5 AS \"_\"");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "{\"B\":4,\"_\":5,\"a\":3,\"z\":2,\"\xC3\xA9\":1}");
}

TEST_F(Conversions, UnreadableValuesFailTheWholeResult) {
    struct Case {
        const char* sql;
        const char* error;
    };
    // 1e999 is beyond the range of a double and becomes infinity, which JSON cannot express.
    // Column and byte positions in the messages count from 0. In X'61E282' the letter at byte 0 is
    // valid and a three-byte sequence starts at byte 1 but is cut short, so the error names byte
    // 1. In the case with `abs`, row 1 cannot be converted and row 2 overflows, so stepping must
    // go on after the first failure for the query's error to be found.
    const Case cases[] = {
        {"SELECT CAST('1e999' AS REAL) AS v", "Cannot encode non-finite SQLite float value: inf"},
        {"SELECT -CAST('1e999' AS REAL) AS v", "Cannot encode non-finite SQLite float value: -inf"},
        // A column replaced by a later one of the same name still has to be read.
        {"SELECT CAST('1e999' AS REAL) AS x, 1 AS x",
         "Cannot encode non-finite SQLite float value: inf"},
        // The first failing column in column order decides.
        {"SELECT 1 AS ok, CAST(X'FF' AS TEXT) AS a, CAST('1e999' AS REAL) AS b",
         "Failed to decode SQLite text column: invalid UTF-8 at byte 0 of column 1"},
        {"SELECT CAST(X'61E282' AS TEXT) AS cut",
         "Failed to decode SQLite text column: invalid UTF-8 at byte 1 of column 0"},
        // Later rows fail the rows before them too.
        {"SELECT 1.0 AS v UNION ALL SELECT CAST('1e999' AS REAL)",
         "Cannot encode non-finite SQLite float value: inf"},
        // A failure of the query itself outranks a row that could not be converted.
        {"WITH t(x) AS (VALUES (1), (2)) SELECT CASE WHEN x = 1 THEN CAST('1e999' AS REAL) "
         "ELSE abs(-9223372036854775807 - 1) END AS v FROM t",
         "Failed to select SQLite rows: integer overflow"},
        {"SELECT * FROM nowhere", "Failed to select SQLite rows: no such table: nowhere"},
    };
    for (const auto& [sql, error] : cases) {
        auto rows = select_text(db_, sql, {});
        ASSERT_FALSE(rows) << sql;
        EXPECT_EQ(rows.error(), error) << sql;
    }
}

TEST_F(Conversions, ResultsHoldEveryRowInOrder) {
    // No rows is a success with an empty array, not an error.
    auto none = select_text(db_, "SELECT 1 AS v WHERE 0", {});
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, "[]");

    auto rows = select_text(db_,
                            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                            "WHERE i < 5) SELECT i, 'r' || i AS label FROM c",
                            {});
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, R"([{"i":1,"label":"r1"},{"i":2,"label":"r2"},)"
                     R"({"i":3,"label":"r3"},{"i":4,"label":"r4"},)"
                     R"({"i":5,"label":"r5"}])");
}

TEST_F(Conversions, LargeResultsKeepEveryRowAndComeInPartsOfWholeRows) {
    auto selected = select_parts(db_,
                                 "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                 "WHERE i < 20000) SELECT i, printf('%0100d', i) AS padded FROM c",
                                 {});
    ASSERT_TRUE(selected) << selected.error();
    const std::string* rows = &selected->text;
    const auto parsed = Json::parse(*rows);
    ASSERT_EQ(parsed.size(), 20000u);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // ASSERT stops at the first wrong row instead of reporting thousands of them.
        ASSERT_EQ(parsed[i].at("i").get<std::size_t>(), i + 1);
        ASSERT_EQ(parsed[i].at("padded").get<std::string>(), fmt::format("{:0100}", i + 1));
    }
    // Past the steps the text grows by, it is still the rows written one after the other.
    EXPECT_GT(rows->size(), 2u * 1024 * 1024);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of more than 2 MB.
    EXPECT_TRUE(*rows == to_json_text(parsed));
    // Every part but the last is at least kSelectPartBytes long and ends with a whole row.
    ASSERT_GT(selected->parts.size(), 8u);
    // Written as `i + 1 < size` to leave out the last part, which may be short. A row here takes
    // at most 124 bytes with its comma, so a part that stops at the first row end past the limit
    // stays below the margin of 200. Ending in `}` also means that the comma between two parts
    // opens the later one.
    for (std::size_t i = 0; i + 1 < selected->parts.size(); ++i) {
        EXPECT_GE(selected->parts[i].size(), kSelectPartBytes) << i;
        EXPECT_LT(selected->parts[i].size(), kSelectPartBytes + 200) << i;
        EXPECT_EQ(selected->parts[i].back(), '}') << i;
    }
    EXPECT_EQ(selected->parts.back().back(), ']');
}

TEST_F(Conversions, TextIsEscapedAsTheJsonLibraryWouldAndReadsBack) {
    static constexpr char kControls[] = "controls \x01\x1f\b\f\n\r\t and nul \0 end";
    const std::vector<std::string> texts = {
        "plain",
        "quote \" and backslash \\",
        std::string(kControls, sizeof kControls - 1),
        "del \x7f, slash /, latin \xC3\xA9, euro \xE2\x82\xAC, emoji \xF0\x9F\x98\x80",
        std::string(300, 'x') + "\n",
    };
    for (const auto& text : texts) {
        auto row = row_text("SELECT ?1 AS v", {Json(text)});
        ASSERT_TRUE(row) << row.error();
        EXPECT_EQ(*row, "{\"v\":" + to_json_text(Json(text)) + "}");
        EXPECT_EQ(Json::parse(*row).at("v").get<std::string>(), text);
    }
}

TEST_F(Conversions, RealsReadBackExactlyAndStayReals) {
    const double reals[] = {0.1,      -0.0,  1.0,           100.0,  1e-7,
                            1e15,     1e300, 123456789.123, 5e-324, -1.7976931348623157e308,
                            2.0 / 3.0};
    for (double real : reals) {
        auto row = row_text("SELECT ?1 AS v", {Json(real)});
        ASSERT_TRUE(row) << row.error();
        const auto value = Json::parse(*row).at("v");
        // 1.0 and 100.0 must keep a fraction or an exponent in the text, or they would parse as
        // integers.
        EXPECT_TRUE(value.is_number_float()) << *row;
        EXPECT_EQ(value.get<double>(), real) << *row;
        // -0.0 == 0.0 holds, so the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(value.get<double>()), std::signbit(real)) << *row;
    }
}

TEST_F(Conversions, ValuesKeepTheirExactJsonText) {
    struct Case {
        std::string expression;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"0.1", "0.1"},
        {"-0.0", "-0.0"},
        {"1.0", "1.0"},
        {"100.0", "100.0"},
        {"1e300", "1e+300"},
        {"1e-7", "1e-07"},
        {"1e15", "1e+15"},
        {"123456.0", "123456.0"},
        {"4.9e-324", "5e-324"},
        {"-1.7976931348623157e308", "-1.7976931348623157e+308"},
        {"2.0 / 3.0", "0.6666666666666666"},
        {"9007199254740993.0", "9007199254740992.0"},
        {"0", "0"},
        {"-1", "-1"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775807 - 1", "-9223372036854775808"},
        // SQLite keeps no NaN: it reads back as NULL.
        {"CAST('1e999' AS REAL) - CAST('1e999' AS REAL)", "null"},
        {"NULL", "null"},
        {"'quote \" backslash \\ slash / del \x7f'",
         "\"quote \\\" backslash \\\\ slash / del \x7f\""},
        {"char(0, 1, 8, 9, 10, 12, 13, 31, 32)", R"("\u0000\u0001\b\t\n\f\r\u001f ")"},
        {"'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"'twelve bytes' || char(34) || 'then more than eight plain bytes'",
         R"("twelve bytes\"then more than eight plain bytes")"},
        {"X''", "[]"},
        {"X'00010A7F80FF'", "[0,1,10,127,128,255]"},
        {"zeroblob(3)", "[0,0,0]"},
    };
    for (const auto& [expression, json] : cases) {
        auto row = row_text("SELECT " + expression + " AS v");
        ASSERT_TRUE(row) << expression << ": " << row.error();
        EXPECT_EQ(*row, "{\"v\":" + json + "}") << expression;
    }
}

} // namespace
} // namespace tarn::database::sessions
