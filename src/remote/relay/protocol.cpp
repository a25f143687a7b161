/*
 * Turns relay envelopes into JSON text and back, and checks a received frame before its envelopes
 * are handed on. Reading goes from bytes through the size and UTF-8 checks to parse_wire_json with
 * a shape, after which the readers pick members by their position in a key table. Writing builds
 * one Json object per envelope and joins the texts into a batch. Key tables, shapes and the
 * indexes in the readers describe the same records, so a member that is added or moved has to
 * change in all of them.
 */
#include "remote/relay/protocol.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json/record.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::remote::relay {

namespace {

constexpr std::array<std::string_view, 2> kEndpointKeys{"role", "deviceId"};
// read_envelope asks for these by index, from 0 for "v" to 7 for "payload", so a new order here
// must be matched there.
constexpr std::array<std::string_view, 8> kEnvelopeKeys{"v",         "id",     "type",   "ts",
                                                        "requestId", "source", "target", "payload"};
constexpr std::array<std::string_view, 2> kBatchKeys{"v", "messages"};

const std::array<WireMember, 2> kEndpointMembers{{{"role"}, {"deviceId"}}};
const WireShape kEndpointShape{WireShape::Kind::Record, kEndpointMembers, nullptr};
// Only the members that are records themselves carry a nested shape.
const std::array<WireMember, 8> kEnvelopeMembers{{{"v"},
                                                  {"id"},
                                                  {"type"},
                                                  {"ts"},
                                                  {"requestId"},
                                                  {"source", &kEndpointShape},
                                                  {"target", &kEndpointShape},
                                                  {"payload"}}};

} // namespace

// Sits outside the unnamed namespace because the header declares it extern for records that embed
// envelopes.
const WireShape kEnvelopeShape{WireShape::Kind::Record, kEnvelopeMembers, nullptr};

namespace {

const WireShape kEnvelopeList{WireShape::Kind::List, {}, &kEnvelopeShape};
const std::array<WireMember, 2> kBatchMembers{{{"v"}, {"messages", &kEnvelopeList}}};
const WireShape kBatchShape{WireShape::Kind::Record, kBatchMembers, nullptr};

// The members of payload objects sorted by key, at every depth.
Json sorted(const Json& value) {
    // The default object type of nlohmann::json is a std::map, so the conversion does the sorting:
    // {"b":1,"a":2} becomes {"a":2,"b":1}.
    return Json(nlohmann::json(value));
}

Json endpoint_json(const RemoteEndpoint& endpoint) {
    return Json{{"role", endpoint.role}, {"deviceId", endpoint.device_id}};
}

// Dereferences without a check, so the pointer must come from a lookup that succeeded.
Result<std::string> read_text(const Json* value) {
    return json::read<std::string>(*value);
}

// A UUID's text has 36 characters, 4 of them hyphens, which leaves 32 digits.
std::string new_envelope_id() {
    std::string id = platform::random::new_uuid_v4();
    std::erase(id, '-');
    return id;
}

} // namespace

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A negative count cast to an unsigned type would wrap to a huge time, hence the 0.
    return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

// Optional members that are empty are left out of the object, not written as null.
Json envelope_json(const RemoteEnvelope& envelope) {
    Json object = {
        {"v", envelope.v}, {"id", envelope.id}, {"type", envelope.type}, {"ts", envelope.ts}};
    if (envelope.request_id) {
        object["requestId"] = *envelope.request_id;
    }
    if (envelope.source) {
        object["source"] = endpoint_json(*envelope.source);
    }
    if (envelope.target) {
        object["target"] = endpoint_json(*envelope.target);
    }
    // Only the payload is sorted; the envelope's own members are added in the fixed order above.
    object["payload"] = sorted(envelope.payload);
    return object;
}

std::string envelope_text(const RemoteEnvelope& envelope) {
    return to_json_text(envelope_json(envelope));
}

// The wrapper is written by hand around the envelope texts, with a frame version that does not
// depend on any envelope's v. An empty list gives {"v":1,"messages":[]}.
Result<std::string> encode_batch(std::vector<RemoteEnvelope> messages) {
    std::string text;
    text.reserve(128);
    text += R"({"v":1,"messages":[)";
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (index > 0) {
            text += ',';
        }
        text += envelope_text(messages[index]);
    }
    text += "]}";
    return text;
}

RemoteEnvelope create_envelope(std::string_view type, Json payload,
                               std::optional<std::string> request_id,
                               std::optional<RemoteEndpoint> source,
                               std::optional<RemoteEndpoint> target) {
    // v is not set below and keeps its default of 1.
    RemoteEnvelope envelope;
    envelope.id = new_envelope_id();
    envelope.type = std::string(type);
    envelope.ts = now_millis();
    envelope.request_id = std::move(request_id);
    envelope.source = std::move(source);
    envelope.target = std::move(target);
    envelope.payload = std::move(payload);
    return envelope;
}

RemoteEndpoint desktop_endpoint(std::string device_id) {
    return {std::string(kDesktopRole), std::move(device_id)};
}

RemoteEndpoint mobile_endpoint(std::string device_id) {
    return {std::string(kMobileRole), std::move(device_id)};
}

// The time goes into the payload as "t", the member log_pong looks for in a pong to work out the
// round trip. Without a device id both endpoints stay empty.
RemoteEnvelope build_relay_ping(std::optional<std::string_view> desktop_device_id) {
    const std::uint64_t sent = now_millis();
    std::optional<RemoteEndpoint> desktop;
    if (desktop_device_id) {
        desktop = desktop_endpoint(std::string(*desktop_device_id));
    }
    return create_envelope(kRelayPing, Json{{"t", sent}}, std::nullopt, desktop, desktop);
}

Result<RemoteEndpoint> read_endpoint(const Json& value) {
    TARN_TRY(members, RecordMembers::open(value, "RemoteEndpoint", kEndpointKeys));
    RemoteEndpoint endpoint;
    TARN_TRY(role, members.required(0));
    TARN_TRY(role_text, read_text(role));
    TARN_TRY(device, members.required(1));
    TARN_TRY(device_text, read_text(device));
    endpoint.role = std::move(role_text);
    endpoint.device_id = std::move(device_text);
    return endpoint;
}

// Any missing or mistyped required member returns its error at once, so a caller gets a complete
// envelope or none.
Result<RemoteEnvelope> read_envelope(const Json& value) {
    TARN_TRY(members, RecordMembers::open(value, "RemoteEnvelope", kEnvelopeKeys));
    RemoteEnvelope envelope;
    TARN_TRY(v, members.required(0));
    // Only the range of a uint8 is enforced here; the comparison with 1 is made on the batch in
    // read_received_frame.
    TARN_TRY(version, json::read<std::uint8_t>(*v));
    TARN_TRY(id, members.required(1));
    TARN_TRY(id_text, read_text(id));
    TARN_TRY(type, members.required(2));
    TARN_TRY(type_text, read_text(type));
    TARN_TRY(ts, members.required(3));
    TARN_TRY(time, json::read<std::uint64_t>(*ts));
    // Members 4 to 6 are optional: when one is not found its field stays empty, but one that is
    // found and does not read fails the envelope.
    if (const Json* request_id = members.find_set(4)) {
        TARN_TRY(text, read_text(request_id));
        envelope.request_id = std::move(text);
    }
    if (const Json* source = members.find_set(5)) {
        TARN_TRY(endpoint, read_endpoint(*source));
        envelope.source = std::move(endpoint);
    }
    if (const Json* target = members.find_set(6)) {
        TARN_TRY(endpoint, read_endpoint(*target));
        envelope.target = std::move(endpoint);
    }
    TARN_TRY(payload, members.required(7));
    envelope.v = version;
    envelope.id = std::move(id_text);
    envelope.type = std::move(type_text);
    envelope.ts = time;
    envelope.payload = *payload;
    return envelope;
}

Result<RemoteEnvelope> read_envelope_text(std::string_view text) {
    TARN_TRY(value, parse_wire_json(text, kEnvelopeShape));
    return read_envelope(value);
}

namespace {

// An envelope that does not read is left out and its error kept in `unreadable`.
Result<RemoteBatch> read_batch_items(std::string_view text, std::vector<std::string>& unreadable) {
    TARN_TRY(value, parse_wire_json(text, kBatchShape));
    TARN_TRY(members, RecordMembers::open(value, "RemoteBatch", kBatchKeys));
    TARN_TRY(v, members.required(0));
    TARN_TRY(messages, members.required(1));
    TARN_TRY(version, json::read<std::uint8_t>(*v));
    // Checked before the loop, since iterating a JSON object would walk its member values as if
    // they were messages.
    if (!messages->is_array()) {
        return fail(json::mismatch(*messages, "a sequence"));
    }
    RemoteBatch batch;
    batch.v = version;
    batch.messages.reserve(messages->size());
    for (const auto& item : *messages) {
        // The error is kept instead of returned: of three items with a broken second one, two end
        // up in messages and one error in unreadable.
        auto envelope = read_envelope(item);
        if (envelope) {
            batch.messages.push_back(std::move(*envelope));
        } else {
            unreadable.push_back(std::move(envelope.error()));
        }
    }
    return batch;
}

} // namespace

Result<ReceivedFrame> read_received_frame(std::string_view bytes) {
    // Comes first so that the UTF-8 scan and the parser only run on bounded input. 65536 bytes
    // still pass, 65537 do not.
    if (bytes.size() > kMaxReceivedFrameBytes) {
        return fail("Desktop relay message is too large.");
    }
    if (!platform::text::is_valid_utf8(bytes)) {
        return fail("Desktop relay sent non-UTF8 data.");
    }
    ReceivedFrame frame;
    auto batch = read_batch_items(bytes, frame.unreadable);
    if (!batch) {
        return fail("Desktop relay batch decode failed: " + batch.error());
    }
    // Tested after the envelopes were read; a failure here discards them together with the errors
    // gathered in frame.unreadable.
    if (batch->v != 1) {
        return fail("Desktop relay batch version is unsupported.");
    }
    frame.messages = std::move(batch->messages);
    return frame;
}

} // namespace tarn::remote::relay
