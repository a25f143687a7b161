/*
 * Writes JSON-RPC requests and finds the answer to one request id in what a server returns. Both
 * body readers, for plain JSON and for event streams, end in parse_matching_response, which
 * unpacks arrays and hands single messages to match_one. An outcome has three states: an error, a
 * result, or none, meaning that the search may go on. The body readers turn a final none into an
 * error, so their callers get either a value or a failure.
 */
#include "mcp/client/rpc.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::mcp::client {

namespace {

using platform::text::trim;

// Treats a null member like an absent one, so a message with "error": null and a result counts as
// a success.
const WireJson* member(const WireJson& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// The "error" member: an object with code and message, or the array [code, message].
Result<std::string> read_error_message(const WireJson& error) {
    const WireJson* code = nullptr;
    const WireJson* message = nullptr;
    if (error.is_object()) {
        // Looks up directly instead of through member, so a null code is reported as a wrong type
        // and not as a missing field.
        auto code_found = error.find("code");
        auto message_found = error.find("message");
        code = code_found == error.end() ? nullptr : &*code_found;
        message = message_found == error.end() ? nullptr : &*message_found;
    } else if (error.is_array()) {
        if (error.size() > 2) {
            return fail(
                fmt::format("invalid length {}, expected at most 2 elements", error.size()));
        }
        // A short array leaves the pointers null: [5] passes the code check and then fails for its
        // missing message.
        code = !error.empty() ? &error[0] : nullptr;
        message = error.size() > 1 ? &error[1] : nullptr;
    } else {
        return fail(json::mismatch(Json(error), "struct JsonRpcError"));
    }
    if (code == nullptr) {
        return fail("missing field `code`");
    }
    // Unsigned values must also fit a signed 64-bit integer: 9223372036854775807 passes and
    // 9223372036854775808 is refused.
    if (!code->is_number_integer() ||
        (code->is_number_unsigned() &&
         code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        return fail(json::mismatch(Json(*code), "i64"));
    }
    if (message == nullptr) {
        return fail("missing field `message`");
    }
    if (!message->is_string()) {
        return fail(json::mismatch(Json(*message), "a string"));
    }
    // The code is checked for its type but not passed on; only the message reaches the caller.
    return message->get<std::string>();
}

bool addressed_to(const WireJson* id, std::uint64_t expected) {
    if (id == nullptr) {
        return false;
    }
    // Non-negative integers parse as unsigned, so 7 can match, while "7", 7.0 and -7 never do.
    if (id->is_number_unsigned()) {
        return id->get<std::uint64_t>() == expected;
    }
    return false;
}

MatchOutcome match_one(const WireJson& message, std::uint64_t id) {
    const auto unreadable = [](const std::string& cause) {
        return fail(fmt::format("Failed to parse JSON-RPC response: {}", cause));
    };
    if (!message.is_object()) {
        return unreadable(json::mismatch(Json(message), "struct JsonRpcResponse"));
    }
    auto version = message.find("jsonrpc");
    if (version == message.end()) {
        return unreadable("missing field `jsonrpc`");
    }
    if (!version->is_string()) {
        return unreadable(json::mismatch(Json(*version), "a string"));
    }
    std::optional<std::string> error_message;
    // The error is read before the id is compared, so a malformed error fails the search even in a
    // message for another request. A well-formed one with another id is skipped below.
    if (const WireJson* error = member(message, "error")) {
        auto read = read_error_message(*error);
        if (!read) {
            return unreadable(read.error());
        }
        error_message = std::move(*read);
    }
    if (!addressed_to(member(message, "id"), id)) {
        return std::optional<WireJson>();
    }
    if (error_message) {
        return fail(bounded_server_text(fmt::format("MCP error: {}", *error_message)));
    }
    if (const WireJson* result = member(message, "result")) {
        return std::optional<WireJson>(*result);
    }
    // A null or absent result gives none, the same outcome as a message for another id.
    return std::optional<WireJson>();
}

} // namespace

std::string write_request(const JsonRpcRequest& request) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    // Leaving the id out is what makes the message a notification.
    if (request.id) {
        message["id"] = *request.id;
    }
    message["method"] = request.method;
    if (request.params) {
        message["params"] = Json(*request.params);
    }
    return to_json_text(message);
}

std::string bounded_server_text(std::string_view text) {
    if (text.size() <= kMaxServerTextBytes) {
        return std::string(text);
    }
    // Backs up to a character boundary so that no UTF-8 sequence is split. The note comes on top,
    // so cut text can end up slightly longer than the limit.
    const auto kept = platform::text::char_boundary_at_or_before(text, kMaxServerTextBytes);
    return fmt::format("{}… (the server's text was cut at {} KiB)", text.substr(0, kept),
                       kMaxServerTextBytes >> 10);
}

Result<WireJson> parse_wire_json(std::string_view text) {
    auto parsed = json::parse_bounded<WireJson>(text);
    if (!parsed) {
        return fail(std::move(parsed.error().message));
    }
    return std::move(*parsed);
}

MatchOutcome parse_matching_response(const WireJson& message, std::uint64_t id) {
    if (!message.is_array()) {
        return match_one(message, id);
    }
    for (const auto& element : message) {
        auto outcome = parse_matching_response(element, id);
        // Stops at the first element that fails or answers. For id 2, an array with answers to 1,
        // 2 and 3 returns at the second and never looks at the third.
        if (!outcome || *outcome) {
            return outcome;
        }
    }
    return std::optional<WireJson>();
}

Result<WireJson> parse_json_response(std::string_view body, std::uint64_t id) {
    auto message = parse_wire_json(body);
    if (!message) {
        return fail(fmt::format("Failed to parse JSON-RPC response: {}", message.error()));
    }
    auto outcome = parse_matching_response(*message, id);
    if (!outcome) {
        return fail(std::move(outcome.error()));
    }
    if (!*outcome) {
        return fail("Received a JSON-RPC response for an unexpected request id");
    }
    return std::move(**outcome);
}

MatchOutcome parse_sse_event(const std::vector<std::string>& data_lines, std::uint64_t id) {
    if (data_lines.empty()) {
        return std::optional<WireJson>();
    }
    std::string joined;
    for (std::size_t i = 0; i < data_lines.size(); ++i) {
        // The data lines of one event form a single text joined by newlines, so JSON spread over
        // several lines is parsed as a whole.
        joined += i == 0 ? "" : "\n";
        joined += data_lines[i];
    }
    const auto meaningful = trim(joined);
    // Blank data and the "[DONE]" marker carry no message, and parsing them as JSON would fail the
    // whole stream.
    if (meaningful.empty() || meaningful == "[DONE]") {
        return std::optional<WireJson>();
    }
    auto message = parse_wire_json(joined);
    if (!message) {
        return fail(fmt::format("Failed to parse streamed JSON-RPC response: {}", message.error()));
    }
    return parse_matching_response(*message, id);
}

Result<WireJson> parse_sse_response(std::string_view body, std::uint64_t id) {
    std::vector<std::string> data_lines;
    std::size_t start = 0;
    // Equality is allowed so that a body ending in a newline yields one last empty line, which
    // closes the pending event.
    while (start <= body.size()) {
        const auto end = body.find('\n', start);
        std::string_view line =
            body.substr(start, end == std::string_view::npos ? body.npos : end - start);
        // Removes the carriage return only when a newline follows, so CRLF and LF streams read
        // alike.
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.size() > 4 && line.starts_with("data:")) {
            std::string_view rest = line.substr(5);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
                rest.remove_prefix(1);
            }
            data_lines.emplace_back(rest);
        } else if (trim(line).empty()) {
            auto outcome = parse_sse_event(data_lines, id);
            if (!outcome) {
                return fail(std::move(outcome.error()));
            }
            if (*outcome) {
                return std::move(**outcome);
            }
            // Without this, the next event would be joined to the lines of one that did not match.
            data_lines.clear();
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // A stream may end without a closing blank line, so the lines still held are tried as a last
    // event.
    auto outcome = parse_sse_event(data_lines, id);
    if (!outcome) {
        return fail(std::move(outcome.error()));
    }
    if (*outcome) {
        return std::move(**outcome);
    }
    return fail("HTTP MCP server returned an event stream without a matching response");
}

} // namespace tarn::mcp::client
