/*
 * Turns the raw text a page posts into a command name and a payload, or into the error text the
 * bridge sends back as a rejection. decode_bridge_message runs its checks in a fixed order: size,
 * JSON form, bridge key, command, then payload. A payload comes either as one base64 block or as
 * JSON, whose byte arrays restore_byte_fields puts back in place. Both routes test base64 text
 * with is_base64 before decode_base64 sees it, since the decoder itself reports no errors.
 */
#include "platform/shell/bridge_message.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::platform::shell {

namespace {

bool is_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    // Non-empty text has at least four characters here, so size - 2 cannot wrap; empty text has no
    // '=' and passes as zero bytes. "QUI=" has its padding at 3 and is accepted, "Q===" has it at
    // 1 and is refused.
    const auto padding = text.find('=');
    if (padding != std::string_view::npos &&
        (padding < text.size() - 2 ||
         text.find_first_not_of('=', padding) != std::string_view::npos)) {
        return false;
    }
    return std::all_of(text.begin(),
                       text.begin() + static_cast<std::ptrdiff_t>(std::min(padding, text.size())),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; });
}

std::string decode_base64(const std::string& text) {
    gsize length = 0;
    guchar* data = g_base64_decode(text.c_str(), &length);
    std::string bytes(reinterpret_cast<char*>(data), length);
    g_free(data);
    return bytes;
}

// The page sends byte arrays of its arguments as base64 beside the JSON, each as [path, text]
// with a null left at the path; they go back in as lists of byte values, as commands read them.
Status restore_byte_fields(const Json& fields, Json& payload) {
    constexpr const char* kShape =
        "Invalid IPC message: byteFields must be a list of [path of field names, base64 text]";
    if (!fields.is_array()) {
        return fail(kShape);
    }
    for (const auto& field : fields) {
        if (!field.is_array() || field.size() != 2 || !field[0].is_array() || field[0].empty() ||
            !field[1].is_string()) {
            return fail(kShape);
        }
        Json* at = &payload;
        // Walks down the payload itself, so the final assignment changes it in place. The contains
        // test must come before the indexing, which would otherwise insert a missing name as null
        // and let a wrong path pass the null check below.
        for (const auto& name : field[0]) {
            if (!name.is_string() || !at->is_object() ||
                !at->contains(name.get_ref<const std::string&>())) {
                return fail(fmt::format("Invalid IPC message: no field at byte field path {}",
                                        to_json_text(field[0])));
            }
            at = &(*at)[name.get_ref<const std::string&>()];
        }
        const auto& base64 = field[1].get_ref<const std::string&>();
        if (!at->is_null() || !is_base64(base64)) {
            return fail(fmt::format(
                "Invalid IPC message: byte field {} must be null with base64 text beside it",
                to_json_text(field[0])));
        }
        // With the path ["a","b"] and the text "QUI=", the null at a.b becomes [65,66]. A second
        // entry for the same path is then refused, because the place is no longer null.
        const std::string bytes = decode_base64(base64);
        *at = Json(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    return {};
}

} // namespace

Result<BridgeMessage> decode_bridge_message(std::string_view text, std::string_view bridge_key) {
    if (text.size() > kMaxBridgeMessageBytes) {
        return fail(fmt::format("Invalid IPC message: {} bytes exceed the limit of {} bytes",
                                text.size(), kMaxBridgeMessageBytes));
    }
    // A key given twice would leave one of its values unseen: the call is refused instead.
    auto parsed = json::parse_unique(text);
    // These two faults keep their own message; other parse failures share the answer given to JSON
    // that is not an object.
    if (!parsed && (parsed.error().fault == json::ParseFault::TooDeep ||
                    parsed.error().fault == json::ParseFault::DuplicateKey)) {
        return fail(fmt::format("Invalid IPC message: {}", parsed.error().message));
    }
    if (!parsed || !parsed->is_object()) {
        return fail("Invalid IPC message: expected a JSON object");
    }
    Json& message = *parsed;
    auto key = message.find("key");
    if (key == message.end() || !key->is_string() ||
        key->get_ref<const std::string&>() != bridge_key) {
        return fail("IPC call refused: the page is not the application's own");
    }
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string() ||
        command->get_ref<const std::string&>().empty()) {
        return fail("Invalid IPC message: missing command name");
    }
    // A message without a payload carries an empty object.
    BridgeMessage decoded{command->get<std::string>(), Json::object()};
    // Raw bytes win: payload and byteFields are not looked at when this key is present.
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_string() || !is_base64(bytes->get_ref<const std::string&>())) {
            return fail("Invalid IPC message: bytes must be base64 text");
        }
        decoded.payload = BytesPayload{decode_base64(bytes->get_ref<const std::string&>())};
        return decoded;
    }
    if (auto payload = message.find("payload"); payload != message.end()) {
        decoded.payload = std::move(*payload);
    }
    // The payload must already be moved in, as the paths lead into it. It still holds Json here,
    // because the bytes case has returned.
    if (auto fields = message.find("byteFields"); fields != message.end()) {
        TARN_CHECK(restore_byte_fields(*fields, std::get<Json>(decoded.payload)));
    }
    return decoded;
}

} // namespace tarn::platform::shell
