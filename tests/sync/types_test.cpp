/*
 * Checks the JSON form of the sync records: what is accepted on reading, what is written, and
 * which error text a bad payload gives. Reading is more lenient than writing, since it takes
 * objects or positional arrays and ignores unknown keys, while writing gives one fixed form.
 * Payload tests go through read_payload; the others decode their record type directly.
 */
#include "sync/types.hpp"

#include <gtest/gtest.h>

#include "sync/queue/records.hpp"

namespace tarn::sync {
namespace {

Result<SyncApplyPayload> read_payload(const char* text) {
    return json::read<SyncApplyPayload>(Json::parse(text));
}

TEST(SyncRecords, ChangeRecordsRoundTripWithEveryKeyWritten) {
    // The keys stand in the order in which they are written, so the text can be compared with the
    // output as it is. The null row must be written back as null, not left out.
    const char* text =
        R"({"recordKey":"messages|{\"id\":\"m\"}","table":"messages","pk":{"id":"m"},"op":"delete","rowVersion":3,"changedAt":"t","row":null})";
    auto change = json::read<SyncRecordChangePayload>(Json::parse(text));
    ASSERT_TRUE(change) << change.error();
    EXPECT_EQ(change->op, SyncChangeOperation::Delete);
    EXPECT_FALSE(change->row);
    EXPECT_EQ(json::write(*change).dump(), text);

    // Three liberties at once: the operation is an object with a null value, the row key is
    // absent, and an unknown key is present.
    auto without_row = json::read<SyncRecordChangePayload>(Json::parse(
        R"({"recordKey":"k","table":"t","pk":{},"op":{"upsert":null},"rowVersion":1,"changedAt":"t","extra":5})"));
    ASSERT_TRUE(without_row) << without_row.error();
    EXPECT_EQ(without_row->op, SyncChangeOperation::Upsert);
    EXPECT_FALSE(without_row->row);

    // An array gives the fields by position, in the same order as the keys above.
    auto positional = json::read<SyncRecordChangePayload>(
        Json::parse(R"(["k","t",{"id":1},"upsert",2,"now",{"id":1}])"));
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(positional->row_version, 2);
    EXPECT_EQ(json::write(*positional->row).dump(), R"({"id":1})");

    EXPECT_EQ(json::write(SyncApplyResult{3, 1}).dump(), R"({"applied":3,"skipped":1})");
    EXPECT_EQ(json::write(queue::QueuedChangeStatus{}).dump(),
              R"({"count":0,"earliestChangedAt":null,"latestChangedAt":null})");
}

// Only the start of a message is compared, so the detail after "invalid type" or "invalid value"
// may vary.
TEST(SyncRecords, BadInputIsRejectedWithTheDecoderMessage) {
    struct Case {
        const char* payload;
        const char* error_start;
    };
    // The two bad cursors fail differently: 1.5 is not an integer, so its type is wrong, while
    // 18446744073709551615 is an integer above the signed 64-bit maximum of 9223372036854775807,
    // so its value is wrong. The object form of a variant accepts null but not a value, hence the
    // failure of {"delta":1}.
    const Case cases[] = {
        {R"({"changes":[]})", "missing field `kind`"},
        {R"({"kind":"full","changes":[]})",
         "unknown variant `full`, expected `snapshot` or `delta`"},
        {R"({"kind":"delta"})", "missing field `changes`"},
        {R"({"kind":"delta","baseCursor":1.5,"changes":[]})", "invalid type"},
        {R"({"kind":"delta","baseCursor":18446744073709551615,"changes":[]})", "invalid value"},
        {R"({"kind":"delta","changes":[{"recordKey":"k","table":"t","pk":{},"op":"UPSERT","rowVersion":1,"changedAt":"t"}]})",
         "unknown variant `UPSERT`, expected `upsert` or `delete`"},
        {R"({"kind":"delta","changes":[{"recordKey":"k","table":"t","pk":{},"op":"upsert","rowVersion":"1","changedAt":"t"}]})",
         "invalid type"},
        {R"({"kind":"delta","changes":[{"recordKey":"k","table":"t","pk":[],"op":"upsert","rowVersion":1,"changedAt":"t"}]})",
         "invalid type"},
        {R"({"kind":"delta","changes":[{"recordKey":"k","table":"t","pk":{},"op":"upsert","rowVersion":1}]})",
         "missing field `changedAt`"},
        {R"({"kind":{"delta":1},"changes":[]})", "invalid type"},
    };
    for (const auto& c : cases) {
        auto payload = read_payload(c.payload);
        // The test must stop here if decoding succeeds, because there is then no error to read
        // below.
        ASSERT_FALSE(payload) << c.payload;
        EXPECT_TRUE(payload.error().starts_with(c.error_start)) << payload.error();
    }
}

TEST(SyncRecords, ManifestWithoutOrWithNullBaseCursorHasNone) {
    for (const char* text : {R"({"kind":"snapshot","changes":[]})",
                             R"({"kind":"snapshot","baseCursor":null,"changes":[]})"}) {
        auto payload = read_payload(text);
        ASSERT_TRUE(payload) << payload.error();
        EXPECT_EQ(payload->kind, SyncManifestKind::Snapshot);
        EXPECT_FALSE(payload->base_cursor);
    }
    // A negative cursor is accepted as it stands; decoding checks the type and the 64-bit range,
    // not the sign.
    auto with_cursor = read_payload(R"({"kind":"delta","baseCursor":-4,"changes":[]})");
    ASSERT_TRUE(with_cursor);
    EXPECT_EQ(with_cursor->base_cursor, -4);
}

TEST(SyncRecords, QueueMatchesNeedAllThreeIntegerChecked) {
    auto match = json::read<queue::QueuedChangeMatch>(Json::parse(R"(["k",-2,"t"])"));
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ(match->row_version, -2);
    // One number has a fraction, one record lacks its time, and one version is exactly one above
    // the signed 64-bit maximum.
    for (const char* bad :
         {R"({"recordKey":"k","rowVersion":1.5,"changedAt":"t"})",
          R"({"recordKey":"k","rowVersion":1})",
          R"({"recordKey":"k","rowVersion":9223372036854775808,"changedAt":"t"})"}) {
        EXPECT_FALSE(json::read<queue::QueuedChangeMatch>(Json::parse(bad))) << bad;
    }
}

} // namespace
} // namespace tarn::sync
