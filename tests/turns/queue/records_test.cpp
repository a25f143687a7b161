/*
 * Pins down the JSON form of queue records: key names and order, which absent values are left out
 * and which become null, and what the reader refuses. Most records come from a real core, so the
 * tests also depend on how it accepts a prompt when idle and during a turn. Metadata is read from
 * a table of small JSON texts.
 */
#include <gtest/gtest.h>

#include <regex>

#include "turns/queue/core.hpp"
#include "turns/queue/records.hpp"

namespace tarn::turns::queue {
namespace {

TEST(TurnQueueRecords, ItemWritesMetadataOnlyWhenPresent) {
    TurnQueueItem item{"id-1", "hello", "t1", "t2", std::nullopt, std::nullopt};
    // Comparing the dumped text checks key order as well as values.
    EXPECT_EQ(json::write(item).dump(),
              R"({"id":"id-1","content":"hello","created_at":"t1","updated_at":"t2"})");
    // Absent metadata drops its key from the item, but once metadata is present its own empty
    // fields are written as null.
    item.metadata = TurnQueueItemMetadata{"goal", "s-1", std::nullopt, std::nullopt};
    EXPECT_EQ(json::write(item).dump(),
              R"({"id":"id-1","content":"hello","created_at":"t1","updated_at":"t2",)"
              R"("metadata":{"kind":"goal","sessionId":"s-1","goalCreatedAt":null,"goal":null}})");
}

TEST(TurnQueueRecords, ItemWritesAttachmentsOnlyWhenPresentAndReadsThemBack) {
    TurnQueueCore core;
    const auto plain = core.submit_with_metadata("c", "x", TurnInputMode::Queue, std::nullopt,
                                                 std::vector<Json>{});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(json::write(*plain->queued_item).contains("attachments"))
        << "an empty list counts as none";

    const Json note = {{"id", "att_1"}, {"kind", "text"}, {"filename", "notes.md"}};
    // Metadata is given too, so that the order of the two optional keys can be checked.
    const auto attached = core.submit_with_metadata("c", "y", TurnInputMode::Queue,
                                                    TurnQueueItemMetadata{"goal", {}, {}, {}},
                                                    std::vector<Json>{note});
    ASSERT_TRUE(attached);
    const Json written = json::write(*attached->queued_item);
    std::vector<std::string> keys;
    // Collects keys in the order the JSON object yields them. The expected order is not
    // alphabetical, so an object type that sorts its keys would fail here.
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "content", "created_at", "updated_at",
                                              "metadata", "attachments"}));
    EXPECT_EQ(written["attachments"], Json::array({note}));
    const auto read = json::read<TurnQueueItem>(written);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, *attached->queued_item);

    // A value of the wrong type must make the whole item unreadable, not just be skipped as if
    // there were no attachments.
    Json not_a_list = written;
    not_a_list["attachments"] = "notes.md";
    EXPECT_FALSE(json::read<TurnQueueItem>(not_a_list));
}

TEST(TurnQueueRecords, SnapshotAndSubmitResultKeepKeyOrderAndNulls) {
    TurnQueueCore core;
    // No turn is running, so this steer is turned into a queued prompt; that is why accepted_mode
    // is expected to be "queue" further down.
    const auto result = core.submit_with_metadata("c", "x", TurnInputMode::Steer, std::nullopt);
    ASSERT_TRUE(result);
    const Json written = json::write(*result);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"accepted_mode", "queued_item", "should_abort",
                                              "snapshot"}));
    keys.clear();
    for (const auto& [key, value] : written["snapshot"].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"conversation_id", "active_turn_id", "is_running",
                                              "queued", "pending_steers", "pending_steer_count",
                                              "interrupt_requested"}));
    EXPECT_EQ(written["accepted_mode"], "queue");
    EXPECT_TRUE(written["snapshot"]["active_turn_id"].is_null());

    // With a turn running, the same kind of submit becomes a pending steer: queued_item stays in
    // the object as null and the count goes to 1.
    ASSERT_TRUE(core.begin_turn("c", "t"));
    const Json steered =
        json::write(*core.submit_with_metadata("c", "y", TurnInputMode::Steer, std::nullopt));
    EXPECT_TRUE(steered["queued_item"].is_null());
    EXPECT_EQ(steered["snapshot"]["pending_steer_count"], 1);
}

TEST(TurnQueueRecords, NewItemsHaveUuidIdsAndEqualTimes) {
    TurnQueueCore core;
    const auto result = core.submit_with_metadata("c", "x", TurnInputMode::Queue, std::nullopt);
    ASSERT_TRUE(result && result->queued_item);
    const auto& item = *result->queued_item;
    // The fixed 4 and the [89ab] are the version and variant marks of a random UUID. Upper-case
    // digits would not match.
    EXPECT_TRUE(std::regex_match(
        item.id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(item.created_at, item.updated_at);
    // Times must be written with a numeric UTC offset; a trailing "Z" would fail.
    EXPECT_TRUE(item.created_at.ends_with("+00:00"));
}

// The name is used as a test name unchanged, so it must consist of letters, digits or underscores.
// The text in json must parse, since what is tested is its shape.
struct ReadCase {
    const char* name;
    const char* json;
    bool accepted;
};

class MetadataReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MetadataReading, AcceptsOnlyWellFormedMetadata) {
    const auto read = json::read<TurnQueueItemMetadata>(Json::parse(GetParam().json));
    EXPECT_EQ(read.has_value(), GetParam().accepted) << (read ? "" : read.error());
}

// In object form kind is required and must be text, other fields may be missing or null, and
// unknown keys such as "x" are ignored. In array form the position gives the meaning, so exactly
// four entries are needed: three or five are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MetadataReading,
    ::testing::Values(
        ReadCase{"KindOnly", R"({"kind":"goal"})", true},
        ReadCase{"AllKeysAndExtra",
                 R"({"kind":"goal","sessionId":"s","goalCreatedAt":null,"goal":"g","x":1})", true},
        ReadCase{"ArrayOfFour", R"(["goal","s",null,null])", true},
        ReadCase{"ArrayOfThree", R"(["goal","s",null])", false},
        ReadCase{"ArrayOfFive", R"(["goal",null,null,null,null])", false},
        ReadCase{"NoKind", R"({"sessionId":"s"})", false},
        ReadCase{"KindNotText", R"({"kind":1})", false},
        ReadCase{"SessionNotText", R"({"kind":"goal","sessionId":2})", false},
        ReadCase{"NotAnObject", R"("goal")", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TurnQueueRecords, InputModeIsMatchedExactly) {
    EXPECT_EQ(*json::read<TurnInputMode>(Json("interrupt")), TurnInputMode::Interrupt);
    // Case counts and there is no fallback mode, so even the empty string is an error, and the
    // message must list the accepted words.
    for (const char* bad : {"Queue", "STEER", "", "abort"}) {
        const auto read = json::read<TurnInputMode>(Json(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_NE(read.error().find("expected one of `queue`, `steer`, `interrupt`"),
                  std::string::npos);
    }
    EXPECT_FALSE(json::read<TurnInputMode>(Json(1)));
}

} // namespace
} // namespace tarn::turns::queue
