/*
 * Checks the reader that takes typed values out of a statement's current row. The fixture writes
 * one row with a value of each storage class and steps a statement onto it; the tests then read it
 * by column name and by index. They differ in how a value of the wrong class is reported: as no
 * value, as an error naming the column and what was found, or as an error giving the index.
 */
#include "platform/sqlite/row_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sqlite/connection.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::sqlite {
namespace {

// One row of every storage class, read from a database file.
class SqliteRowReader : public ::testing::Test {
protected:
    SqliteRowReader() : db_(Connection::open(dir_ / "rows.db", {}).value()) {
        EXPECT_TRUE(
            db_.execute_script("CREATE TABLE r (t, i, f, b, n, dup);"
                               "INSERT INTO r VALUES ('text', 42, 1.5, x'0102', NULL, 'first')"));
        // The added constant makes two columns named dup, at indexes 5 and 6, with different
        // values so that a test can tell which one was read.
        auto statement = db_.prepare("SELECT t, i, f, b, n, dup, 'second' AS dup FROM r");
        EXPECT_TRUE(statement) << statement.error();
        // Filled here and not in the initializer list, because the statement can be prepared only
        // once the table exists.
        statement_.emplace(std::move(*statement));
        // The reader does not step by itself in these tests, so the statement has to stand on its
        // row beforehand.
        auto row = statement_->step();
        EXPECT_TRUE(row && *row);
    }

    RowReader reader() const { return RowReader(*statement_); }

    // The order of these members matters: the directory must exist before the database opens in
    // it, and destruction in reverse drops the statement, then the connection, then the directory.
    testing::TempDir dir_;
    Connection db_;
    std::optional<Statement> statement_;
};

// Nothing is converted, although SQLite itself would read the integer 42 as the text "42". A NULL,
// a wrong class and an unknown name all give the same empty result.
TEST_F(SqliteRowReader, ByNameValuesOfAnotherClassReadAsNone) {
    struct Case {
        const char* column;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
    };
    const Case cases[] = {
        {"t", "text", std::nullopt},
        {"i", std::nullopt, 42},
        {"f", std::nullopt, std::nullopt},
        {"b", std::nullopt, std::nullopt},
        {"n", std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt},
        // Of two columns of one name, the first.
        {"dup", "first", std::nullopt},
    };
    for (const auto& [column, text, integer] : cases) {
        EXPECT_EQ(reader().text(column), text) << column;
        EXPECT_EQ(reader().integer(column), integer) << column;
    }
    // Indexes count from 0, so the first dup is 5.
    EXPECT_EQ(reader().index("dup"), 5);
    EXPECT_EQ(reader().index("missing"), std::nullopt);
}

TEST_F(SqliteRowReader, RequiredTextNamesWhatItFound) {
    struct Case {
        const char* column;
        // Put in front of the error with a colon; left empty, the error stands alone.
        std::string_view failure;
        const char* error;
    };
    const Case cases[] = {
        {"i", {}, "column `i` is an integer where text is required"},
        {"f", {}, "column `f` is a real where text is required"},
        {"b", {}, "column `b` is a blob where text is required"},
        {"n", {}, "column `n` is NULL where text is required"},
        {"missing", {}, "no column named `missing`"},
        {"n", "Missing note", "Missing note: column `n` is NULL where text is required"},
        {"missing", "Missing id", "Missing id: no column named `missing`"},
    };
    for (const auto& [column, failure, error] : cases) {
        auto text = reader().required_text(column, failure);
        ASSERT_FALSE(text) << column;
        EXPECT_EQ(text.error(), error);
    }
    // On success the failure text plays no part.
    EXPECT_EQ(reader().required_text("t", "Missing").value(), "text");
}

TEST_F(SqliteRowReader, ByIndexValuesOfAnotherClassAreErrors) {
    struct Case {
        int index;
        Result<std::string> text;
        Result<std::int64_t> integer;
        // Here NULL is a valid value: index 4 succeeds with an empty optional, while an integer,
        // real or blob is still an error.
        Result<std::optional<std::string>> optional_text;
    };
    const Case cases[] = {
        {0, "text", fail("Invalid column type Text at index: 0, name: t"), "text"},
        {1, fail("Invalid column type Integer at index: 1, name: i"), 42,
         fail("Invalid column type Integer at index: 1, name: i")},
        {2, fail("Invalid column type Real at index: 2, name: f"),
         fail("Invalid column type Real at index: 2, name: f"),
         fail("Invalid column type Real at index: 2, name: f")},
        {3, fail("Invalid column type Blob at index: 3, name: b"),
         fail("Invalid column type Blob at index: 3, name: b"),
         fail("Invalid column type Blob at index: 3, name: b")},
        {4, fail("Invalid column type Null at index: 4, name: n"),
         fail("Invalid column type Null at index: 4, name: n"), std::optional<std::string>()},
        {6, "second", fail("Invalid column type Text at index: 6, name: dup"), "second"},
    };
    // Whole results are compared, so the error texts are checked as strictly as the values. Index
    // 6 reaches the second dup, which a lookup by name does not return.
    for (const auto& [index, text, integer, optional_text] : cases) {
        EXPECT_EQ(reader().text_at(index), text) << index;
        EXPECT_EQ(reader().integer_at(index), integer) << index;
        EXPECT_EQ(reader().optional_text_at(index), optional_text) << index;
    }
}

} // namespace
} // namespace tarn::platform::sqlite
