#include "platform/whatsapp/sidecar_store.hpp"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "platform/encoding/base64.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::platform::whatsapp {

namespace {

namespace asio = boost::asio;
using encoding::decode_base64_strict;
using encoding::encode_base64;

std::string base64(const auto& bytes) {
    return encode_base64({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Result<Bytes> bytes_of(const Json& value, std::string_view what) {
    auto decoded = value.is_string() ? decode_base64_strict(value.get_ref<const std::string&>())
                                     : std::nullopt;
    if (!decoded) {
        return fail(fmt::format("{} is not base64 text", what));
    }
    return Bytes(decoded->begin(), decoded->end());
}

template <std::size_t N>
Status fixed_bytes(const Json& value, std::string_view what, std::array<std::uint8_t, N>& into) {
    TARN_TRY(bytes, bytes_of(value, what));
    if (bytes.size() != N) {
        return fail(fmt::format("{} holds {} bytes instead of {}", what, bytes.size(), N));
    }
    std::memcpy(into.data(), bytes.data(), N);
    return {};
}

Result<std::string> text_of(const Json& value, std::string_view what) {
    if (!value.is_string()) {
        return fail(fmt::format("{} is not text", what));
    }
    return value.get<std::string>();
}

template <class T> Result<T> number_of(const Json& value, std::string_view what) {
    if (!value.is_number_integer()) {
        return fail(fmt::format("{} is not a whole number", what));
    }
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
        return fail(fmt::format("{} is out of range", what));
    }
    return static_cast<T>(number);
}

const Json& field(const Json& object, const char* key) {
    static const Json missing;
    if (!object.is_object()) {
        return missing;
    }
    auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

Json pair_record(const KeyPair& pair) {
    return Json{{"private", base64(pair.private_key)}, {"public", base64(pair.public_key)}};
}

Status read_pair(const Json& value, std::string_view what, KeyPair& pair) {
    TARN_CHECK(fixed_bytes(field(value, "private"), what, pair.private_key));
    return fixed_bytes(field(value, "public"), what, pair.public_key);
}

Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Kept as the text it came as; a record whose text does not parse any more has none.
Json library_creds(const DeviceRecord& device) {
    if (device.library_creds.empty()) {
        return nullptr;
    }
    auto parsed = json::parse_bounded(device.library_creds);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json(nullptr);
}

Json creds_record(const DeviceRecord& device, const std::optional<Bytes>& app_state_key) {
    return Json{
        {"registration_id", device.registration_id},
        {"noise_key", pair_record(device.noise_key)},
        {"identity_key", pair_record(device.identity_key)},
        {"signed_prekey", pair_record(device.signed_prekey)},
        {"signed_prekey_id", device.signed_prekey_id},
        {"signed_prekey_signature", base64(device.signed_prekey_signature)},
        {"adv_secret", base64(device.adv_secret)},
        {"me_id", device.phone_number ? Json(to_string(*device.phone_number)) : Json(nullptr)},
        {"me_lid", device.lid ? Json(to_string(*device.lid)) : Json(nullptr)},
        {"me_name", device.push_name},
        {"account", device.account ? Json(base64(*device.account)) : Json(nullptr)},
        {"next_prekey_id", device.next_prekey_id},
        {"props_hash", optional_text(device.props_hash)},
        {"routing_info", device.edge_routing ? Json(base64(*device.edge_routing)) : Json(nullptr)},
        {"app_state_key_id", app_state_key ? Json(base64(*app_state_key)) : Json(nullptr)},
        {"library", library_creds(device)},
    };
}

Result<std::optional<Jid>> optional_jid(const Json& value, std::string_view what) {
    if (value.is_null()) {
        return std::nullopt;
    }
    TARN_TRY(text, text_of(value, what));
    auto parsed = parse_jid(text);
    if (!parsed) {
        return fail(fmt::format("{}: {}", what, parsed.error()));
    }
    return *parsed;
}

Result<std::optional<Bytes>> optional_bytes(const Json& value, std::string_view what) {
    if (value.is_null()) {
        return std::nullopt;
    }
    TARN_TRY(bytes, bytes_of(value, what));
    return bytes;
}

// The device record keeps what the library's credentials hold across runs: its own fields, and
// the library's record of everything else.
Result<DeviceRecord> device_from_creds(const Json& creds, DeviceRecord device) {
    TARN_TRY(registration,
             number_of<std::uint32_t>(field(creds, "registration_id"), "registration_id"));
    device.registration_id = std::move(registration);
    TARN_CHECK(read_pair(field(creds, "noise_key"), "noise_key", device.noise_key));
    TARN_CHECK(read_pair(field(creds, "identity_key"), "identity_key", device.identity_key));
    TARN_CHECK(read_pair(field(creds, "signed_prekey"), "signed_prekey", device.signed_prekey));
    TARN_TRY(signed_id,
             number_of<std::int32_t>(field(creds, "signed_prekey_id"), "signed_prekey_id"));
    device.signed_prekey_id = std::move(signed_id);
    TARN_CHECK(fixed_bytes(field(creds, "signed_prekey_signature"), "signed_prekey_signature",
                           device.signed_prekey_signature));
    TARN_CHECK(fixed_bytes(field(creds, "adv_secret"), "adv_secret", device.adv_secret));
    TARN_TRY(phone, optional_jid(field(creds, "me_id"), "me_id"));
    device.phone_number = std::move(phone);
    TARN_TRY(lid, optional_jid(field(creds, "me_lid"), "me_lid"));
    device.lid = std::move(lid);
    const Json& name = field(creds, "me_name");
    device.push_name = name.is_string() ? name.get<std::string>() : std::string();
    TARN_TRY(account, optional_bytes(field(creds, "account"), "account"));
    device.account = std::move(account);
    TARN_TRY(next, number_of<std::int32_t>(field(creds, "next_prekey_id"), "next_prekey_id"));
    device.next_prekey_id = std::move(next);
    const Json& props = field(creds, "props_hash");
    device.props_hash = props.is_string() ? std::optional(props.get<std::string>()) : std::nullopt;
    TARN_TRY(routing, optional_bytes(field(creds, "routing_info"), "routing_info"));
    device.edge_routing = std::move(routing);
    const Json& library = field(creds, "library");
    if (!library.is_null() && !library.is_object()) {
        return fail("library is not an object");
    }
    device.library_creds = library.is_object() ? to_json_text(library) : std::string();
    return device;
}

Json stored(const StoreResult<>& done) {
    if (!done) {
        return Json{{"error", describe(done.error())}};
    }
    return Json::object();
}

Json refused(const std::string& text) {
    return Json{{"error", text}};
}

// Built outside the coroutines: g++ 12 cannot keep brace-initialised records in their frames.
Json with_field(const char* key, Json value) {
    Json record = Json::object();
    record[key] = std::move(value);
    return record;
}

Json sync_key_record(const AppStateSyncKey& key) {
    return Json{{"key_data", base64(key.key_data)},
                {"fingerprint", base64(key.fingerprint)},
                {"timestamp", key.timestamp}};
}

Json version_record(const HashState& state) {
    Json macs = Json::object();
    for (const auto& [index, mac] : state.index_value_map) {
        macs[index] = base64(mac);
    }
    return Json{
        {"version", state.version}, {"hash", base64(state.hash)}, {"index_value_map", macs}};
}

Result<std::uint32_t> prekey_id(const std::string& id) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
    if (error != std::errc{} || end != id.data() + id.size() || id.empty()) {
        return fail(fmt::format("pre-key id '{}' is not a number", id));
    }
    return number;
}

Result<Bytes> sync_key_id(const std::string& id) {
    return bytes_of(Json(id), "app-state-sync-key id");
}

// One stored value, or null when there is none.
asio::awaitable<Result<Json>> read_value(Store& store, const std::string& type,
                                         const std::string& id) {
    const auto bytes_or_null = [](const std::optional<Bytes>& bytes) {
        return bytes ? Json(base64(*bytes)) : Json(nullptr);
    };
    if (type == "session") {
        const auto record = co_await store.get_session(id);
        co_return bytes_or_null(record);
    }
    if (type == "sender-key") {
        const auto record = co_await store.get_sender_key(id);
        co_return bytes_or_null(record);
    }
    if (type == "pre-key") {
        auto number = prekey_id(id);
        if (!number) {
            co_return fail(number.error());
        }
        const auto record = co_await store.load_prekey(*number);
        co_return bytes_or_null(record);
    }
    if (type == "sender-key-memory") {
        Json members = Json::array();
        const auto recipients = co_await store.get_skdm_recipients(id);
        for (const Jid& member : recipients) {
            members.push_back(to_string(member));
        }
        co_return members;
    }
    if (type == "app-state-sync-key") {
        auto key_id = sync_key_id(id);
        if (!key_id) {
            co_return fail(key_id.error());
        }
        const auto key = co_await store.get_sync_key(*key_id);
        if (!key) {
            co_return Json(nullptr);
        }
        co_return sync_key_record(*key);
    }
    if (type == "app-state-sync-version") {
        const HashState state = co_await store.get_version(id);
        co_return version_record(state);
    }
    co_return fail(fmt::format("unknown key type '{}'", type));
}

asio::awaitable<Json> write_value(Store& store, const std::string& type, const std::string& id,
                                  const Json& value) {
    const bool removed = value.is_null();
    if (type == "session" || type == "sender-key") {
        const bool session = type == "session";
        if (removed) {
            StoreResult<> done;
            if (session) {
                done = co_await store.delete_session(id);
            } else {
                done = co_await store.delete_sender_key(id);
            }
            co_return stored(done);
        }
        auto bytes = bytes_of(value, type);
        if (!bytes) {
            co_return refused(bytes.error());
        }
        StoreResult<> done;
        if (session) {
            done = co_await store.put_session(id, *bytes);
        } else {
            done = co_await store.put_sender_key(id, *bytes);
        }
        co_return stored(done);
    }
    if (type == "pre-key") {
        auto number = prekey_id(id);
        if (!number) {
            co_return refused(number.error());
        }
        if (removed) {
            {
                const StoreResult<> done = co_await store.remove_prekey(*number);
                co_return stored(done);
            }
        }
        auto bytes = bytes_of(value, type);
        if (!bytes) {
            co_return refused(bytes.error());
        }
        // The library uploads every pre-key it makes before it saves it.
        {
            const StoreResult<> done = co_await store.store_prekey(*number, *bytes, true);
            co_return stored(done);
        }
    }
    if (type == "sender-key-memory") {
        auto cleared = co_await store.clear_skdm_recipients(id);
        if (removed || !cleared) {
            co_return stored(cleared);
        }
        std::vector<Jid> members;
        for (const Json& member : value.is_array() ? value : Json::array()) {
            if (auto jid = member.is_string() ? parse_jid(member.get<std::string>())
                                              : Result<Jid>(fail("not text"));
                jid) {
                members.push_back(*jid);
            }
        }
        {
            const StoreResult<> done = co_await store.add_skdm_recipients(id, members);
            co_return stored(done);
        }
    }
    if (type == "app-state-sync-key") {
        auto key_id = sync_key_id(id);
        if (!key_id) {
            co_return refused(key_id.error());
        }
        if (removed) {
            const StoreResult<> done = co_await store.delete_sync_key(*key_id);
            co_return stored(done);
        }
        AppStateSyncKey key;
        auto data = bytes_of(field(value, "key_data"), "key_data");
        auto fingerprint = bytes_of(field(value, "fingerprint"), "fingerprint");
        auto timestamp = number_of<std::int64_t>(field(value, "timestamp"), "timestamp");
        if (!data || !fingerprint || !timestamp) {
            co_return refused(!data          ? data.error()
                              : !fingerprint ? fingerprint.error()
                                             : timestamp.error());
        }
        key.key_data = std::move(*data);
        key.fingerprint = std::move(*fingerprint);
        key.timestamp = *timestamp;
        {
            const StoreResult<> done = co_await store.set_sync_key(*key_id, key);
            co_return stored(done);
        }
    }
    if (type == "app-state-sync-version") {
        if (removed) {
            const StoreResult<> done = co_await store.delete_version(id);
            co_return stored(done);
        }
        HashState state;
        // Parsed in a scope of its own, ended before the write is awaited.
        {
            auto version = number_of<std::int64_t>(field(value, "version"), "version");
            if (!version || *version < 0) {
                co_return refused(version ? "version is negative" : version.error());
            }
            state.version = static_cast<std::uint64_t>(*version);
            if (auto hash = fixed_bytes(field(value, "hash"), "hash", state.hash); !hash) {
                co_return refused(hash.error());
            }
            const Json& macs = field(value, "index_value_map");
            if (!macs.is_object()) {
                co_return refused("index_value_map is not an object");
            }
            for (const auto& [index, mac] : macs.items()) {
                auto bytes = bytes_of(mac, "index value");
                if (!bytes) {
                    co_return refused(bytes.error());
                }
                state.index_value_map.emplace(index, std::move(*bytes));
            }
        }
        {
            const StoreResult<> done = co_await store.set_version(id, state);
            co_return stored(done);
        }
    }
    co_return refused(fmt::format("unknown key type '{}'", type));
}

asio::awaitable<Json> answer_get(Store& store, const Json& request) {
    auto type = text_of(field(request, "key_type"), "key_type");
    const Json& ids = field(request, "ids");
    if (!type || !ids.is_array()) {
        co_return refused(type ? "ids is not a list" : type.error());
    }
    Json values = Json::object();
    for (const Json& id : ids) {
        if (!id.is_string()) {
            co_return refused("a key id is not text");
        }
        auto value = co_await read_value(store, *type, id.get<std::string>());
        if (!value) {
            co_return refused(value.error());
        }
        values[id.get<std::string>()] = std::move(*value);
    }
    co_return with_field("values", std::move(values));
}

asio::awaitable<Json> answer_set(Store& store, const Json& request) {
    const Json& data = field(request, "data");
    if (!data.is_object()) {
        co_return refused("data is not an object");
    }
    for (const auto& [type, entries] : data.items()) {
        if (!entries.is_object()) {
            co_return refused(fmt::format("the {} changes are not an object", type));
        }
        for (const auto& [id, value] : entries.items()) {
            Json done = co_await write_value(store, type, id, value);
            if (done.contains("error")) {
                co_return done;
            }
        }
    }
    co_return Json::object();
}

} // namespace

asio::awaitable<Json> answer_store_request(Store& store, const Json& request) {
    const Json& requested = field(request, "op");
    const std::string op = requested.is_string() ? requested.get<std::string>() : std::string();
    if (op == "creds") {
        const auto device = co_await store.load();
        if (!device) {
            co_return with_field("creds", nullptr);
        }
        const auto app_state_key = co_await store.get_latest_sync_key_id();
        co_return with_field("creds", creds_record(*device, app_state_key));
    }
    if (op == "save_creds") {
        const auto current = co_await store.load();
        auto device = device_from_creds(field(request, "creds"), current.value_or(DeviceRecord{}));
        if (!device) {
            co_return refused("bad credentials: " + device.error());
        }
        {
            const StoreResult<> done = co_await store.save(*device);
            co_return stored(done);
        }
    }
    if (op == "get") {
        co_return co_await answer_get(store, request);
    }
    if (op == "set") {
        co_return co_await answer_set(store, request);
    }
    co_return refused(fmt::format("unknown request {}", to_json_text(requested)));
}

} // namespace tarn::platform::whatsapp
