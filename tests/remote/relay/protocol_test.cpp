/*
 * Pins down the text forms of the relay protocol: single envelopes, batches of them in a frame,
 * the settings response and the connect input. Most tests run a table of input texts, each with a
 * part of the expected error, where an empty error means that the input must be read. The
 * strictness differs by level: a bad envelope is left out of its frame, while a bad device record
 * fails the whole settings response.
 */
#include <string>

#include <gtest/gtest.h>

#include "remote/relay/protocol.hpp"
#include "remote/relay/settings.hpp"
#include "remote/relay/types.hpp"

namespace tarn::remote::relay {
namespace {

// A depth of 3 gives [[[]]]. The depth must not be negative, as it becomes a string length.
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The text is pasted in as it is, so callers can pass several envelopes joined by commas, or
// broken ones.
std::string frame_with(const std::string& envelope) {
    return R"({"v":1,"messages":[)" + envelope + "]}";
}

TEST(RelayFrames, WritingKeepsTheMemberOrderAndSortsPayloadObjects) {
    RemoteEnvelope envelope = create_envelope("secure.box", Json{{"seq", 1}, {"algorithm", "a"}},
                                              std::nullopt, std::nullopt, std::nullopt);
    // The generated id and time are replaced by fixed values, so that the whole text can be
    // compared.
    envelope.id = "0123";
    envelope.ts = 5;
    EXPECT_EQ(
        envelope_text(envelope),
        R"({"v":1,"id":"0123","type":"secure.box","ts":5,"payload":{"algorithm":"a","seq":1}})");
    // Absent optional members were left out of the text above, whereas a null payload is still
    // written, because a reader requires that member.
    envelope.request_id = "r1";
    envelope.source = desktop_endpoint("d1");
    envelope.target = mobile_endpoint("m1");
    envelope.payload = nullptr;
    EXPECT_EQ(
        envelope_text(envelope),
        R"({"v":1,"id":"0123","type":"secure.box","ts":5,"requestId":"r1",)"
        R"("source":{"role":"desktop","deviceId":"d1"},"target":{"role":"mobile","deviceId":"m1"},)"
        R"("payload":null})");
    EXPECT_EQ(*encode_batch({}), R"({"v":1,"messages":[]})");
    auto empty = read_received_frame(*encode_batch({}));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->messages.empty());
}

TEST(RelayFrames, CreatedEnvelopesAndPings) {
    // Two envelopes with the same input must still get different ids, each of 32 lower-case
    // hexadecimal digits.
    auto first = create_envelope("x", nullptr, std::nullopt, std::nullopt, std::nullopt);
    auto second = create_envelope("x", nullptr, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(first.id.size(), 32u);
    EXPECT_EQ(first.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.v, 1);

    auto bare = build_relay_ping(std::nullopt);
    EXPECT_EQ(bare.type, "relay.ping");
    EXPECT_FALSE(bare.source);
    EXPECT_FALSE(bare.target);
    // The time in the payload may be taken just before the envelope's own, so the two need not be
    // equal, only in order.
    EXPECT_LE(bare.payload["t"].get<std::uint64_t>(), bare.ts);
    auto addressed = build_relay_ping("d1");
    ASSERT_TRUE(addressed.source && addressed.target);
    EXPECT_EQ(*addressed.source, desktop_endpoint("d1"));
    // An addressed ping names the desktop as both sender and receiver.
    EXPECT_EQ(*addressed.source, *addressed.target);
}

TEST(RelayFrames, ReadingEnvelopes) {
    // Has neither braces nor a payload, so each row can add members and decide how the object
    // ends.
    const std::string base = R"("v":1,"id":"i","type":"t","ts":0)";
    struct Case {
        std::string text;
        std::string error; // empty: reads
    };
    // Unknown members are skipped and names are matched with their case, but a repeated known
    // member is an error. Numbers must be written as integers in range: 1.7e12 is refused although
    // it is whole, and 256 does not fit in 8 bits. An array is read by position in the order of
    // writing and needs all 8 elements, with null for the absent ones.
    const Case cases[] = {
        {"{" + base + R"(,"payload":null})", ""},
        {"{" + base + R"(,"requestId":null,"payload":1})", ""},
        {"{" + base + R"(,"requestid":"x","extra":[1,2],"payload":1})", ""},
        {"{" + base + "}", "missing field `payload`"},
        {"{" + base + R"(,"type":"u","payload":1})", "duplicate field `type`"},
        {R"({"v":1,"id":"i","type":"t","ts":1.7e12,"payload":1})", "expected u64"},
        {R"({"v":1,"id":"i","type":"t","ts":"1","payload":1})", "expected u64"},
        {R"({"v":256,"id":"i","type":"t","ts":0,"payload":1})", "expected u8"},
        {R"({"v":1,"id":"i","type":"t","ts":0,"source":{"role":"mobile"},"payload":1})",
         "missing field `deviceId`"},
        {R"({"v":1,"id":"i","type":"t","ts":0,"source":{"role":"m","deviceId":"a","deviceId":"b"},"payload":1})",
         "duplicate field `deviceId`"},
        {R"([1,"i","t",0,null,null,null,{"a":1}])", ""},
        {R"([1,"i","t",0,null,null,null])", "struct RemoteEnvelope with 8 elements"},
        {R"("text")", "struct RemoteEnvelope"},
        {"{" + base + R"(,"payload":1} x)", "end of input"},
    };
    for (const auto& c : cases) {
        auto read = read_envelope_text(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.text << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_NE(read.error().find(c.error), std::string::npos)
                << c.text << ": " << read.error();
        }
    }
    // A member that differs only in case is dropped, not kept as an extra, so it does not return
    // when the envelope is written again.
    auto dropped = read_envelope_text("{" + base + R"(,"RequestId":"x","payload":1})");
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->request_id);
    EXPECT_EQ(envelope_text(*dropped).find("RequestId"), std::string::npos);
}

TEST(RelayFrames, ReceivingRules) {
    const std::string envelope = R"({"v":1,"id":"i","type":"t","ts":0,"payload":null})";
    struct Case {
        std::string bytes;
        std::string error;
    };
    std::string padded = frame_with(envelope);
    // The spaces go in before the closing brace and bring the frame to exactly 65536 bytes, the
    // largest size accepted. The next row adds one byte and is refused.
    padded.insert(padded.size() - 1, std::string(65536 - padded.size(), ' '));
    // Version 2 fits in 8 bits, so it decodes and is then unsupported, while 256 and -1 already
    // fail to decode. Depth counts only in values that are kept: 200 arrays are fine in a skipped
    // member but not in a payload. With the 3 outer levels, 124 arrays make 127 and pass; 125 make
    // 128 and fail the whole frame.
    const Case cases[] = {
        {padded, ""},
        {padded + " ", "Desktop relay message is too large."},
        {"{\"v\":1,\"messages\":[]}\xff", "Desktop relay sent non-UTF8 data."},
        {R"({"v":2,"messages":[]})", "Desktop relay batch version is unsupported."},
        {R"({"v":256,"messages":[]})", "Desktop relay batch decode failed: "},
        {R"({"v":-1,"messages":[]})", "Desktop relay batch decode failed: "},
        {R"({"v":1.0,"messages":[]})", "Desktop relay batch decode failed: "},
        {R"({"v":"1","messages":[]})", "Desktop relay batch decode failed: "},
        {R"({"messages":[]})", "Desktop relay batch decode failed: missing field `v`"},
        {R"({})", "Desktop relay batch decode failed: missing field `v`"},
        // An envelope that does not read is left out; the others are read.
        {frame_with(envelope + R"(,{"v":1})"), ""},
        {frame_with(R"({"v":1,"id":"i","type":"t","ts":0,"payload":)" + nested_arrays(200) + "}"),
         "recursion limit exceeded"},
        {frame_with(R"({"v":1,"id":"i","type":"t","ts":0,"skipped":)" + nested_arrays(200) +
                    R"(,"payload":null})"),
         ""},
        // The frame, its list and the envelope are three of the 127 levels.
        {frame_with(R"({"v":1,"id":"i","type":"t","ts":0,"payload":)" + nested_arrays(124) + "}"),
         ""},
        {frame_with(R"({"v":1,"id":"i","type":"t","ts":0,"payload":)" + nested_arrays(125) + "}"),
         "Desktop relay batch decode failed: recursion limit exceeded"},
        {R"([1,[]])", ""},
    };
    for (const auto& c : cases) {
        auto read = read_received_frame(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.bytes.substr(0, 80) << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.bytes.substr(0, 80);
            // The expected text may be the start of the message or a part further in, such as the
            // recursion error behind the decode prefix.
            EXPECT_TRUE(read.error().starts_with(c.error) ||
                        read.error().find(c.error) != std::string::npos)
                << c.bytes.substr(0, 80) << ": " << read.error();
        }
    }
    // The second envelope has a negative time. It must not take its neighbour with it, and it is
    // counted in unreadable rather than lost.
    auto mixed = read_received_frame(
        frame_with(envelope + R"(,{"v":1,"id":"j","type":"t","ts":-1,"payload":null})"));
    ASSERT_TRUE(mixed) << mixed.error();
    ASSERT_EQ(mixed->messages.size(), 1u);
    EXPECT_EQ(mixed->messages[0].id, "i");
    EXPECT_EQ(mixed->unreadable.size(), 1u);
}

TEST(RelayRecords, DeviceRecordsAndSettings) {
    const std::string phone =
        R"({"id":"p1","name":"P","status":"active","createdAt":"c","lastSeenAt":null,"platform":"ios"})";
    // The same device is listed twice on purpose: reading keeps both records and leaves duplicates
    // alone.
    auto settings = read_settings_response(
        R"({"desktop":{"deviceId":"d","name":"D","online":true,"enabled":false},"mobileDevices":[)" +
        phone + "," + phone + "]}");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->mobile_devices.size(), 2u);
    EXPECT_FALSE(settings->mobile_devices[0].last_seen_at);

    struct Case {
        std::string text;
        std::string error;
    };
    // A desktop given as an array needs its fifth element even when that is null. In object form a
    // missing createdAt is an error, so one incomplete device refuses the whole response.
    const Case cases[] = {
        {R"({"mobileDevices":[]})", "missing field `desktop`"},
        {R"({"desktop":["d","D",true,false],"mobileDevices":[]})",
         "struct RemoteDesktopSummary with 5 elements"},
        {R"({"desktop":["d","D",true,false,null],"mobileDevices":[["p","P",null,null,"active","c",null,null]]})",
         ""},
        {R"({"desktop":["d","D",true,false,null],"mobileDevices":[{"id":"p","name":"P","status":"active"}]})",
         "missing field `createdAt`"},
        {R"({"desktop":["d","D",true,false,null],"desktop":1,"mobileDevices":[]})",
         "duplicate field `desktop`"},
        {R"(5)", "struct RemoteDesktopSettingsResponse"},
    };
    for (const auto& c : cases) {
        auto read = read_settings_response(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.text << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
        }
    }
}

TEST(RelayRecords, ConnectInputNulls) {
    const Json desktop = {{"deviceId", "d"}, {"name", "D"}, {"online", true}, {"enabled", true}};
    // Null stands for absent in encryptionKeypair and reason, and the unknown member is ignored.
    // The members tried in the loop below are left out here, which is allowed.
    Json input = {{"serverUrl", "https://relay.test"}, {"token", "t"},      {"desktop", desktop},
                  {"encryptionKeypair", nullptr},      {"reason", nullptr}, {"unknown", 1}};
    auto read = read_connect_input(input);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->config.encryption_keypair);
    EXPECT_FALSE(read->reason);
    EXPECT_FALSE(read->force);
    // These three may be missing but not null, so a caller with no value for them has to leave
    // them out.
    for (const char* key : {"syncHeaders", "mobileDevices", "force"}) {
        Json with_null = input;
        with_null[key] = nullptr;
        EXPECT_FALSE(read_connect_input(with_null)) << key;
    }
}

} // namespace
} // namespace tarn::remote::relay
