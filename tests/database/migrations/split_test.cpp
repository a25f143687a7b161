/*
 * Checks how split_sql_statements cuts a script into statements, first on small hand-written
 * scripts and then on the whole fresh-install schema. The small cases fix the rules: cut at
 * semicolons, drop whole comment lines, trim each piece and leave out empty ones. The splitter
 * knows no SQL syntax, so a semicolon in a literal or trigger body cuts too. The second test shows
 * that the fresh-install script still comes out as table and index statements.
 */
#include "database/migrations/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/migrations/fresh_schema.hpp"

namespace tarn::database::migrations {
namespace {

// The name is printed on failure; statements holds the exact pieces in order, without their
// semicolons.
struct SplitCase {
    const char* name;
    std::string script;
    std::vector<std::string> statements;
};

// A comment line goes before any cut, so the semicolon in `-- first; then second` makes no piece.
// In `SELECT 1; -- one` the comment follows code, so the cut after 1 leaves `-- one` heading the
// next piece.
TEST(SplitSqlStatements, CutsScriptsByTheLineAndSemicolonRules) {
    const std::vector<SplitCase> cases = {
        {"two statements, a comment line and an empty piece",
         "CREATE TABLE a (x INTEGER);\n-- about b\nCREATE TABLE b (y TEXT);;",
         {"CREATE TABLE a (x INTEGER)", "CREATE TABLE b (y TEXT)"}},
        {"indented comment holding a semicolon is dropped",
         "   \t-- first; then second\nSELECT 1;",
         {"SELECT 1"}},
        {"comment after code stays in front of the next statement",
         "SELECT 1; -- one\nSELECT 2;",
         {"SELECT 1", "-- one\nSELECT 2"}},
        {"only comments and white space", "-- a\n  -- b;\n\n \t \n", {}},
        {"empty script", "", {}},
        {"carriage returns before line feeds go with them",
         "SELECT 1;\r\n-- c\r\nSELECT\r\n  2;\r\n",
         {"SELECT 1", "SELECT\n  2"}},
        {"last statement without a semicolon", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"two hyphens inside a line are no comment line",
         "SELECT '--' AS dashes;",
         {"SELECT '--' AS dashes"}},
        {"Unicode white space is trimmed and may indent a comment",
         "\u00a0SELECT 1\u2003;\u3000\n\u2028-- gone;\nSELECT 2;",
         {"SELECT 1", "SELECT 2"}},
        {"a semicolon inside a literal cuts the statement",
         "INSERT INTO t VALUES ('a;b');",
         {"INSERT INTO t VALUES ('a", "b')"}},
        {"a trigger body is cut at its inner semicolon",
         "CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM b; END;",
         {"CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM b", "END"}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(split_sql_statements(item.script), item.statements) << item.name;
    }
}

TEST(SplitSqlStatements, FreshInstallScriptGivesTablesThenIndexes) {
    const auto statements = split_sql_statements(fresh_install_schema());
    // 46 tables and 66 indexes make 112, and an extra cut anywhere would raise it.
    ASSERT_EQ(statements.size(), 112u);
    std::size_t tables = 0;
    std::size_t indexes = 0;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const bool is_table = statements[i].starts_with("CREATE TABLE ") ||
                              statements[i].starts_with("CREATE VIRTUAL TABLE ");
        const bool is_index = statements[i].starts_with("CREATE INDEX ") ||
                              statements[i].starts_with("CREATE UNIQUE INDEX ");
        ASSERT_TRUE(is_table || is_index) << statements[i];
        // Every table comes before the first index.
        EXPECT_EQ(is_table, i < 46) << statements[i];
        // A bool adds 0 or 1, so these sums count the matches.
        tables += is_table;
        indexes += is_index;
    }
    EXPECT_EQ(tables, 46u);
    EXPECT_EQ(indexes, 66u);
    EXPECT_TRUE(statements.front().starts_with("CREATE TABLE assistant_turn_drafts ("));
}

} // namespace
} // namespace tarn::database::migrations
