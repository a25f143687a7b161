/*
 * Turns parsed JSON into the relay's records and wipes session keys when their owners go away.
 * Each reader opens its object with a key table and then asks for members by their index in that
 * table, so tables and readers must change together. The first member that fails ends the read
 * with its error, and nested readers pass theirs up to read_connect_input. The shapes describe the
 * same records for the check made while text is parsed.
 */
#include "remote/relay/types.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::remote::relay {

namespace {

// read_desktop_summary uses these positions, 0 for deviceId to 4 for lastSeenAt; a key put in the
// middle shifts every index after it.
constexpr std::array<std::string_view, 5> kDesktopKeys{"deviceId", "name", "online", "enabled",
                                                       "lastSeenAt"};
constexpr std::array<std::string_view, 8> kMobileKeys{
    "id",     "name",      "installId",  "encryptionPublicKey",
    "status", "createdAt", "lastSeenAt", "revokedAt"};
constexpr std::array<std::string_view, 2> kKeypairKeys{"publicKey", "privateKey"};

// The same names as kDesktopKeys. No entry gives a nested shape, as these members hold plain text
// or flags.
const std::array<WireMember, 5> kDesktopMembers{
    {{"deviceId"}, {"name"}, {"online"}, {"enabled"}, {"lastSeenAt"}}};
const std::array<WireMember, 8> kMobileMembers{{{"id"},
                                                {"name"},
                                                {"installId"},
                                                {"encryptionPublicKey"},
                                                {"status"},
                                                {"createdAt"},
                                                {"lastSeenAt"},
                                                {"revokedAt"}}};
const WireShape kMobileShape{WireShape::Kind::Record, kMobileMembers, nullptr};

// For members that must be present; whether the value has the right type is left to json::read.
template <class T> Result<T> required_member(const RecordMembers& members, std::size_t index) {
    TARN_TRY(value, members.required(index));
    return json::read<T>(*value);
}

// A missing member and a null both give none. A value that is present but cannot be read as text
// is an error, so a wrong type is not mistaken for absence.
Result<std::optional<std::string>> optional_text(const RecordMembers& members, std::size_t index) {
    const Json* value = members.find_set(index);
    if (value == nullptr) {
        return std::optional<std::string>{};
    }
    TARN_TRY(text, json::read<std::string>(*value));
    return std::optional<std::string>(std::move(text));
}

// Object keys the connect input knows, in declaration order.
constexpr std::array<std::string_view, 8> kConnectKeys{
    "serverUrl",         "token",  "syncHeaders", "desktop", "mobileDevices",
    "encryptionKeypair", "reason", "force"};

// One value that is not text fails the whole map. The map sorts by name, so the order in the input
// is lost: B then A is later sent as A then B.
Result<std::map<std::string, std::string>> read_headers(const Json& value) {
    if (!value.is_object()) {
        return fail(json::mismatch(value, "a map"));
    }
    std::map<std::string, std::string> headers;
    for (const auto& [name, header] : value.items()) {
        TARN_TRY(text, json::read<std::string>(header));
        headers.insert_or_assign(name, std::move(text));
    }
    return headers;
}

} // namespace

// The header's extern declaration gives these constants external linkage, which a namespace-scope
// const would otherwise lack; settings.cpp takes their addresses.
const WireShape kDesktopSummaryShape{WireShape::Kind::Record, kDesktopMembers, nullptr};
const WireShape kMobileDeviceListShape{WireShape::Kind::List, {}, &kMobileShape};

// A declared destructor suppresses the implicit moves, so they are defaulted here. Moving an array
// copies its bytes: the source still holds the key until its own destructor wipes it.
RemoteHandshake::RemoteHandshake(RemoteHandshake&&) noexcept = default;
RemoteHandshake& RemoteHandshake::operator=(RemoteHandshake&&) noexcept = default;

RemoteHandshake::~RemoteHandshake() {
    // sodium_memzero is used because a compiler may drop a plain memset on an object about to die.
    sodium_memzero(key.data(), key.size());
}

RemoteCryptoSession::RemoteCryptoSession(RemoteCryptoSession&&) noexcept = default;
RemoteCryptoSession& RemoteCryptoSession::operator=(RemoteCryptoSession&&) noexcept = default;

// Wipes only this session's key; a waiting handshake wipes its own when the optional member is
// destroyed.
RemoteCryptoSession::~RemoteCryptoSession() {
    sodium_memzero(key.data(), key.size());
}

Json RemoteRelayStatusSnapshot::to_json() const {
    // Without an error the key stays, with null: {"status": "idle", "error": null}.
    return Json{{"status", status}, {"error", error ? Json(*error) : Json(nullptr)}};
}

Result<RemoteDesktopSummary> read_desktop_summary(const Json& value) {
    TARN_TRY(members, RecordMembers::open(value, "RemoteDesktopSummary", kDesktopKeys));
    RemoteDesktopSummary desktop;
    TARN_TRY(device_id, required_member<std::string>(members, 0));
    TARN_TRY(name, required_member<std::string>(members, 1));
    TARN_TRY(online, required_member<bool>(members, 2));
    TARN_TRY(enabled, required_member<bool>(members, 3));
    TARN_TRY(last_seen_at, optional_text(members, 4));
    desktop.device_id = std::move(device_id);
    desktop.name = std::move(name);
    desktop.online = online;
    desktop.enabled = enabled;
    desktop.last_seen_at = std::move(last_seen_at);
    return desktop;
}

// Only id, name, status and createdAt are required. A phone without encryptionPublicKey still
// reads well here; trusted_mobile_public_key is what turns it away later. The status text is not
// checked against known values either.
Result<RemoteMobileDeviceSummary> read_mobile_device(const Json& value) {
    TARN_TRY(members, RecordMembers::open(value, "RemoteMobileDeviceSummary", kMobileKeys));
    RemoteMobileDeviceSummary device;
    TARN_TRY(id, required_member<std::string>(members, 0));
    TARN_TRY(name, required_member<std::string>(members, 1));
    TARN_TRY(install_id, optional_text(members, 2));
    TARN_TRY(key, optional_text(members, 3));
    TARN_TRY(status, required_member<std::string>(members, 4));
    TARN_TRY(created_at, required_member<std::string>(members, 5));
    TARN_TRY(last_seen_at, optional_text(members, 6));
    TARN_TRY(revoked_at, optional_text(members, 7));
    device.id = std::move(id);
    device.name = std::move(name);
    device.install_id = std::move(install_id);
    device.encryption_public_key = std::move(key);
    device.status = std::move(status);
    device.created_at = std::move(created_at);
    device.last_seen_at = std::move(last_seen_at);
    device.revoked_at = std::move(revoked_at);
    return device;
}

// One unreadable phone fails the whole list, so callers never get a shortened one. An empty array
// is valid and gives an empty list.
Result<std::vector<RemoteMobileDeviceSummary>> read_mobile_devices(const Json& value) {
    if (!value.is_array()) {
        return fail(json::mismatch(value, "a sequence"));
    }
    std::vector<RemoteMobileDeviceSummary> devices;
    devices.reserve(value.size());
    for (const auto& item : value) {
        TARN_TRY(device, read_mobile_device(item));
        devices.push_back(std::move(device));
    }
    return devices;
}

// Checks only that both texts are present, not that they decode to keys.
Result<RemoteEncryptionKeypair> read_encryption_keypair(const Json& value) {
    TARN_TRY(members, RecordMembers::open(value, "RemoteEncryptionKeypair", kKeypairKeys));
    TARN_TRY(public_key, required_member<std::string>(members, 0));
    TARN_TRY(private_key, required_member<std::string>(members, 1));
    return RemoteEncryptionKeypair{std::move(public_key), std::move(private_key)};
}

// Null is refused for syncHeaders, mobileDevices and force, and counts as absent for
// encryptionKeypair and reason.
Result<RemoteRelayConnectInput> read_connect_input(const Json& value) {
    // Tested before the members are opened, so that any other kind of value gets the mismatch text
    // naming this struct.
    if (!value.is_object()) {
        return fail(json::mismatch(value, "struct RemoteRelayConnectInput"));
    }
    TARN_TRY(members, RecordMembers::open(value, "RemoteRelayConnectInput", kConnectKeys));
    RemoteRelayConnectInput input;
    RemoteRelayConfig& config = input.config;
    TARN_TRY(server_url, required_member<std::string>(members, 0));
    TARN_TRY(token, required_member<std::string>(members, 1));
    config.server_url = std::move(server_url);
    config.token = std::move(token);
    // When absent, the default stays: no extra headers. The same holds below for the phone list,
    // which stays empty, and for force, which stays false.
    if (const Json* headers = members.find(2)) {
        TARN_TRY(read, read_headers(*headers));
        config.sync_headers = std::move(read);
    }
    TARN_TRY(desktop, members.required(3));
    TARN_TRY(desktop_record, read_desktop_summary(*desktop));
    config.desktop = std::move(desktop_record);
    if (const Json* devices = members.find(4)) {
        TARN_TRY(read, read_mobile_devices(*devices));
        config.mobile_devices = std::move(read);
    }
    // find_set rather than find, so that a null keypair leaves the optional empty instead of
    // reaching the reader and failing.
    if (const Json* keypair = members.find_set(5)) {
        TARN_TRY(read, read_encryption_keypair(*keypair));
        config.encryption_keypair = std::move(read);
    }
    TARN_TRY(reason, optional_text(members, 6));
    input.reason = std::move(reason);
    if (const Json* force = members.find(7)) {
        TARN_TRY(read, json::read<bool>(*force));
        input.force = read;
    }
    return input;
}

} // namespace tarn::remote::relay
