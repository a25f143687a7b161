/*
 * Covers where Context Saver keeps its files and how its records are written to and read from
 * JSON. Storage paths are compared as values, for given session ids and home variables. Records
 * are compared as whole strings when written, so key order and spacing count, and reading is
 * checked for both accepted and refused input.
 */
#include "context_saver/records.hpp"

#include <gtest/gtest.h>

#include "context_saver/storage.hpp"
#include "platform/crypto/sha256.hpp"
#include "support/scoped_env.hpp"

namespace tarn::context_saver {
namespace {

TEST(ContextSaverStorageTest, HistoryDatabaseIsNamedByTheDigestOfTheUntrimmedSessionId) {
    const std::filesystem::path dir = "/home/u/.vesktarn/context-saver";
    struct Case {
        std::optional<std::string> session_id;
        std::string file;
    };
    // The id is hashed exactly as given, so "x" and " x" get separate databases. Trimming only
    // decides whether an id is blank: empty, all spaces and absent share adhoc.db.
    const std::vector<Case> cases{
        {"x", "chat-" + platform::crypto::sha256_hex("x") + ".db"},
        {" x", "chat-" + platform::crypto::sha256_hex(" x") + ".db"},
        {"", "adhoc.db"},
        {"   ", "adhoc.db"},
        {std::nullopt, "adhoc.db"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(storage::get_context_saver_stats_db_path(dir, test.session_id),
                  dir / "histories" / test.file);
    }
    // Guards the table itself: if both names were equal, the first two cases could not tell
    // trimmed from untrimmed hashing.
    EXPECT_NE(cases[0].file, cases[1].file);
}

TEST(ContextSaverStorageTest, WithoutAHomeTheDirectoryLiesInTheTemporaryFolder) {
    {
        // The inner scope restores these variables before the next block clears them, so the two
        // changes never overlap.
        testing::ScopedEnv home{{"HOME", "/home/someone"}, {"USERPROFILE", std::nullopt}};
        EXPECT_EQ(storage::get_context_saver_dir(), "/home/someone/.vesktarn/context-saver");
    }
    // Clears the Windows home variables along with HOME, so that none of them can supply a folder
    // and the temporary one has to be used.
    testing::ScopedEnv no_home{{"HOME", std::nullopt},
                               {"USERPROFILE", std::nullopt},
                               {"HOMEDRIVE", std::nullopt},
                               {"HOMEPATH", std::nullopt}};
    EXPECT_EQ(storage::get_context_saver_dir(),
              std::filesystem::temp_directory_path() / ".vesktarn" / "context-saver");
}

TEST(ContextSaverRecordsTest, WritesKeysInDeclaredOrderWithNullsForAbsentValues) {
    // The fields left out of the braces keep their defaults, and absent values are written as null
    // instead of being dropped.
    EXPECT_EQ(json::write(ContextSaverStatus{true, false}).dump(),
              R"({"supported":true,"installed":false,"installed_version":null,)"
              R"("latest_version":null,"update_available":false,"stats":null,"error":null})");
    EXPECT_EQ(json::write(ContextSaverProgress{"download", 0.5, "Setting this up… 40%"}).dump(),
              R"({"stage":"download","progress":0.5,"message":"Setting this up… 40%"})");
    // The pretty form indents by two spaces and ends without a newline.
    EXPECT_EQ(write_pretty_record(InstalledContextSaverMetadata{"1.4.0", "a.tar.gz", "t"}),
              "{\n  \"version\": \"1.4.0\",\n  \"asset_name\": \"a.tar.gz\",\n  \"installed_at\": "
              "\"t\"\n}");
}

TEST(ContextSaverRecordsTest, ReadsRequireEveryKeyAndRefuseDuplicates) {
    // The unknown key "extra" is ignored, so records with additional keys stay readable.
    const std::string complete =
        R"({"total_commands":1,"total_input_tokens":2,"total_output_tokens":3,)"
        R"("total_saved_tokens":4,"avg_savings_pct":5.5,"extra":true})";
    auto totals = read_record<ContextSaverAggregateStats>(complete);
    ASSERT_TRUE(totals) << totals.error();
    EXPECT_EQ(totals->total_saved_tokens, 4u);

    struct Case {
        std::string text;
        std::string error;
    };
    // The second text also lacks four fields, yet the duplicate is the error reported, so repeated
    // keys are caught before missing ones. A count of -1 is refused instead of wrapping round to a
    // huge unsigned number.
    const std::vector<Case> refused{
        {R"({"total_commands":1,"total_input_tokens":2,"total_output_tokens":3,"total_saved_tokens":4})",
         "missing field `avg_savings_pct`"},
        {R"({"total_commands":1,"total_commands":1})", "duplicate field `total_commands`"},
        {complete + " x", ""},
        {R"({"total_commands":-1,"total_input_tokens":2,"total_output_tokens":3,"total_saved_tokens":4,"avg_savings_pct":1})",
         "invalid value"},
    };
    for (const auto& test : refused) {
        auto read = read_record<ContextSaverAggregateStats>(test.text);
        ASSERT_FALSE(read) << test.text;
        EXPECT_NE(read.error().find(test.error), std::string::npos) << read.error();
    }
}

} // namespace
} // namespace tarn::context_saver
