// The session snapshot's byte form: exact bytes of small states, a round trip of every field,
// and blobs that are cut short, corrupt or of another layout, which fail without half a state.
#include "channels/whatsapp_backend/snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::channels::whatsapp_backend {
namespace {

namespace wa = platform::whatsapp;

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int value : values) {
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes count(std::uint64_t value) {
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

// Empty maps up to the field at `index`, then `field`, then empty maps and absent options after.
Bytes state_with(std::size_t index, const Bytes& field) {
    Bytes out;
    for (std::size_t i = 0; i < 18; ++i) {
        if (i == index) {
            append(out, field);
        } else if (i == 6 || i == 17) {
            out.push_back(0);
        } else {
            append(out, count(0));
        }
    }
    append(out, bytes({1, 0, 0, 0}));
    return out;
}

wa::KeyPair key_pair(std::uint8_t seed) {
    wa::KeyPair pair;
    for (std::size_t i = 0; i < 32; ++i) {
        pair.private_key[i] = static_cast<std::uint8_t>(seed + i);
        pair.public_key[i] = static_cast<std::uint8_t>(seed * 3 + i);
    }
    return pair;
}

// Every field and every optional value present, with several entries where a map takes them.
PersistedBackendSnapshot full_snapshot() {
    PersistedBackendSnapshot snapshot;
    auto& state = snapshot.state;
    wa::Identity identity{};
    identity.fill(0x42);
    state.identities["15551234567.0"] = identity;
    state.identities["ada@lid"] = wa::Identity{};
    state.sessions["15551234567.0"] = text_bytes("session");
    state.sessions[""] = {};
    state.prekeys[7] = {bytes({0xAA, 0xBB}), true};
    state.prekeys[4000000000U] = {text_bytes("late"), false};
    state.signed_prekeys[1] = text_bytes("signed");
    state.sender_keys["group::ada"] = text_bytes("sender key");
    state.sync_keys[text_bytes("key-a")] = {text_bytes("data"), text_bytes("print"), -5};
    state.latest_sync_key_id = text_bytes("key-a");
    wa::HashState hash_state;
    hash_state.version = 9;
    hash_state.hash.fill(0x11);
    hash_state.index_value_map["index"] = text_bytes("value");
    state.app_state_versions["regular"] = hash_state;
    state.mutation_macs[{"regular", text_bytes("index mac")}] = text_bytes("value mac");
    state.skdm_recipients["120363@g.us"] = {{"15551234567", "s.whatsapp.net", 0, 1, 0},
                                            {"ada", "lid", 2, 3, 4}};
    state.lid_mappings["ada"] = {"ada", "15551234567", 100, 200, "pairing"};
    state.pn_to_lid["15551234567"] = "ada";
    state.base_keys[{"15551234567.0", "3EB01"}] = text_bytes("base");
    state.device_lists["15551234567"] = {"15551234567", {{0, std::nullopt}, {3, 12}}, 77, "ph"};
    state.forget_marks["120363@g.us"] = {"bob", "carol"};
    state.tc_tokens["15551234567@s.whatsapp.net"] = {text_bytes("token"), 10, 20};
    state.tc_tokens["bob@s.whatsapp.net"] = {text_bytes("other"), 11, std::nullopt};
    state.sent_messages[{"chat@s.whatsapp.net", "3EB02"}] = {text_bytes("payload"), 1700000000};
    wa::DeviceRecord device;
    device.phone_number = wa::Jid{"15551234567", "s.whatsapp.net", 0, 5, 0};
    device.lid = wa::Jid{"ada", "lid", 0, 5, 0};
    device.registration_id = 12345;
    device.noise_key = key_pair(1);
    device.identity_key = key_pair(2);
    device.signed_prekey = key_pair(3);
    device.signed_prekey_id = 4;
    device.signed_prekey_signature.fill(0x5A);
    device.adv_secret.fill(0x6B);
    device.account = text_bytes("identity");
    device.push_name = "Ada — phone";
    device.app_version_primary = 2;
    device.app_version_secondary = 3000;
    device.app_version_tertiary = 10;
    device.app_version_last_fetched = -1;
    device.edge_routing = text_bytes("edge");
    device.props_hash = "props";
    device.next_prekey_id = 31;
    state.device = device;
    snapshot.next_device_id = 6;
    return snapshot;
}

TEST(WhatsAppSnapshot, AnEmptyStateIsItsCountsTagsAndCounter) {
    const Bytes encoded = encode_snapshot(PersistedBackendSnapshot{});
    EXPECT_EQ(encoded.size(), 134U);
    EXPECT_EQ(encoded, state_with(99, {}));
}

TEST(WhatsAppSnapshot, EntriesAreWrittenKeyThenValueWithoutNames) {
    PersistedBackendSnapshot prekey;
    prekey.state.prekeys[7] = {bytes({0xAA, 0xBB}), true};
    Bytes prekey_field = count(1);
    append(prekey_field, bytes({7, 0, 0, 0}));
    append(prekey_field, count(2));
    append(prekey_field, bytes({0xAA, 0xBB, 1}));
    EXPECT_EQ(encode_snapshot(prekey), state_with(2, prekey_field));

    PersistedBackendSnapshot identity;
    wa::Identity key{};
    key.fill(0x33);
    identity.state.identities["a"] = key;
    Bytes identity_field = count(1);
    append(identity_field, count(1));
    identity_field.push_back('a');
    identity_field.insert(identity_field.end(), key.begin(), key.end());
    EXPECT_EQ(encode_snapshot(identity), state_with(0, identity_field));
}

TEST(WhatsAppSnapshot, EveryFieldSurvivesARoundTrip) {
    const PersistedBackendSnapshot snapshot = full_snapshot();
    const Bytes encoded = encode_snapshot(snapshot);
    auto decoded = decode_snapshot(encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, snapshot);
    EXPECT_EQ(encode_snapshot(*decoded).size(), encoded.size());
}

TEST(WhatsAppSnapshot, BytesAfterTheRecordAreIgnored) {
    Bytes encoded = encode_snapshot(full_snapshot());
    append(encoded, text_bytes("trailing garbage"));
    auto decoded = decode_snapshot(encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, full_snapshot());
}

TEST(WhatsAppSnapshot, TheLibrarysOwnCredentialsFollowTheRecordBehindTheirMark) {
    PersistedBackendSnapshot snapshot = full_snapshot();
    const std::string creds = R"({"platform":"android","accountSyncCounter":3})";
    snapshot.state.device->library_creds = creds;
    const Bytes encoded = encode_snapshot(snapshot);
    Bytes expected = encode_snapshot(full_snapshot());
    append(expected, text_bytes("VTLC"));
    append(expected, count(creds.size()));
    append(expected, text_bytes(creds));
    EXPECT_EQ(encoded, expected);
    auto decoded = decode_snapshot(encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, snapshot);

    // Cut short or unmarked, what follows the record is ignored like any other trailing bytes.
    for (const Bytes& spoiled : {Bytes(encoded.begin(), encoded.end() - 1), [&] {
                                     Bytes unmarked = encoded;
                                     unmarked[encode_snapshot(full_snapshot()).size()] = 'X';
                                     return unmarked;
                                 }()}) {
        auto read = decode_snapshot(spoiled);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, full_snapshot());
    }
}

TEST(WhatsAppSnapshot, EveryCutShortBlobFailsAsEndOfData) {
    const Bytes encoded = encode_snapshot(full_snapshot());
    for (std::size_t length = 0; length < encoded.size(); ++length) {
        auto decoded = decode_snapshot(std::span(encoded).first(length));
        ASSERT_FALSE(decoded) << "decoded from " << length << " of " << encoded.size();
        EXPECT_TRUE(decoded.error().starts_with("unexpected end of snapshot at byte "))
            << decoded.error();
    }
}

TEST(WhatsAppSnapshot, CorruptBlobsFailWithWhatIsWrong) {
    // The text "\xff" as the key of the first identity.
    Bytes bad_text = count(1);
    append(bad_text, count(1));
    bad_text.push_back(0xFF);
    bad_text.resize(bad_text.size() + 32);
    // A prekey whose uploaded flag is 2.
    Bytes bad_flag = count(1);
    append(bad_flag, bytes({1, 0, 0, 0}));
    append(bad_flag, count(0));
    bad_flag.push_back(2);
    // A device record whose first key pair holds 63 bytes.
    Bytes short_key = bytes({1, 0, 0, 1, 0, 0, 0});
    append(short_key, count(63));
    short_key.resize(short_key.size() + 63);
    // A count no blob can hold.
    Bytes huge = count(0xFFFFFFFFFFFFFFFFULL);
    // Another layout: a leading version number and a JSON body.
    Bytes versioned = bytes({2, 0, 0, 0});
    append(versioned, text_bytes(R"({"sessions":{}})"));

    struct Case {
        const char* name;
        Bytes blob;
        // The error, or its beginning.
        std::string error;
    };
    const std::vector<Case> cases{
        {"text that is not UTF-8", state_with(0, bad_text), "text at byte 8 is not UTF-8"},
        {"a boolean that is 2", state_with(2, bad_flag), "invalid boolean 2 at byte 36"},
        {"an option tag that is 2", state_with(6, bytes({2})), "invalid option tag 2 at byte 48"},
        {"a key pair of 63 bytes", state_with(17, short_key), "key pair of 63 bytes at byte 136"},
        {"a count larger than the blob", state_with(1, huge),
         "unexpected end of snapshot at byte "},
        {"another layout", versioned, "unexpected end of snapshot at byte "},
    };
    for (const auto& c : cases) {
        auto decoded = decode_snapshot(c.blob);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_TRUE(decoded.error().starts_with(c.error)) << c.name << ": " << decoded.error();
    }
}

TEST(WhatsAppSnapshot, AKeyGivenTwiceKeepsItsLaterValue) {
    Bytes field = count(2);
    for (const char* value : {"first", "second"}) {
        append(field, count(1));
        field.push_back('k');
        append(field, count(std::string(value).size()));
        append(field, text_bytes(value));
    }
    auto decoded = decode_snapshot(state_with(1, field));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->state.sessions.at("k"), text_bytes("second"));
    EXPECT_EQ(decoded->state.sessions.size(), 1U);
}

} // namespace
} // namespace tarn::channels::whatsapp_backend
