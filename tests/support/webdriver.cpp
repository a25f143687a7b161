/*
 * Sends W3C WebDriver commands over HTTP and turns the JSON answers into results. Page calls go
 * through `session_command`, which puts the session's path in front and picks the timeout, and
 * then through `command`, which sends the request, unwraps the `value` member and makes an error
 * of anything else. `start_session` has to succeed before any of them; until then they fail
 * without a request. The stored session id alone decides whether a session is open, and
 * `set_timeouts` changes how long later calls wait.
 */
#include "webdriver.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/try.hpp"

#include <fmt/format.h>

namespace tarn::testing {

namespace {

// Time our call waits beyond the driver's own limit, so the driver's answer arrives first.
constexpr std::chrono::milliseconds kCallMargin{15'000};
constexpr std::chrono::milliseconds kStatusTimeout{2'000};
// The key under which W3C WebDriver passes an element reference.
constexpr std::string_view kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// The member `key` of `object`, or null when it is missing or `object` is no object.
Json member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return Json();
    }
    auto found = object.find(key);
    return found == object.end() ? Json() : *found;
}

// Keeps only success or the error, for commands whose answer carries nothing a caller needs.
Status to_status(Result<Json> value) {
    TARN_CHECK(std::move(value));
    return {};
}

// The text the driver answered; `what` names it in the error.
Result<std::string> to_text(Result<Json> value, std::string_view what) {
    TARN_TRY(text, std::move(value));
    if (!text.is_string()) {
        return fail(fmt::format("the driver gave no {}: {}", what, to_json_text(text)));
    }
    return text.get<std::string>();
}

// The mouse as an input source of the actions API, doing `actions`.
Json mouse_source(Json actions) {
    return {{"type", "pointer"},
            {"id", "mouse"},
            {"parameters", {{"pointerType", "mouse"}}},
            {"actions", std::move(actions)}};
}

// The origin "viewport" makes x and y absolute from the page view's top left corner instead of
// relative to the pointer, and duration 0 makes the move one jump.
Json pointer_move(int x, int y) {
    return {{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", x}, {"y", y}};
}

// The driver appends its callback as the last script argument. The caller's body lands inside an
// async arrow function, so it can use `await` and `return`.
constexpr std::string_view kRunPrologue = R"JS(const done = arguments[arguments.length - 1];
const args = arguments[0];
(async () => {
)JS";

// Both handlers call `done`, so a throw becomes an answer rather than a script timeout. Errors are
// turned into text because their message is not enumerable and JSON would show `{}`: `throw new
// TypeError("x")` arrives as ok false with "TypeError: x". The newline before the closing brace
// keeps a `//` comment at the end of the body from swallowing it.
constexpr std::string_view kRunEpilogue = R"JS(
})().then(
  (value) => done({ ok: true, value: value === undefined ? null : value }),
  (error) => done({
    ok: false,
    value: error instanceof Error ? String(error) : error === undefined ? null : error,
  }));
)JS";

} // namespace

// Reparsing into nlohmann::json, which sorts object keys, makes {"b":1,"a":2} equal {"a":2,"b":1}.
// The order of array elements still counts.
nlohmann::json unordered(const Json& value) {
    return nlohmann::json::parse(to_json_text(value));
}

bool ScriptOutcome::operator==(const ScriptOutcome& other) const {
    return ok == other.ok && unordered(value) == unordered(other.value);
}

// GoogleTest finds this by argument-dependent lookup and prints outcomes with it when a comparison
// fails.
void PrintTo(const ScriptOutcome& outcome, std::ostream* out) {
    *out << (outcome.ok ? "resolved with " : "rejected with ") << to_json_text(outcome.value);
}

WebDriver::WebDriver(std::string base_url) : base_url_(std::move(base_url)) {}

// A refused connection, a timeout and a missing "ready" member all give false, so this can be
// polled while the driver starts.
bool WebDriver::ready() {
    auto status = command("GET", "/status", std::nullopt, kStatusTimeout);
    return status && member(*status, "ready") == Json(true);
}

// `capabilities` is sent as the whole request body, so it must include the outer "capabilities"
// member the protocol asks for.
Status WebDriver::start_session(const Json& capabilities, std::chrono::milliseconds timeout) {
    if (has_session()) {
        return fail("a WebDriver session is already open");
    }
    TARN_TRY(created, command("POST", "/session", capabilities, timeout));
    // An empty id is refused too: `has_session` would take it for no session at all.
    const Json id = member(created, "sessionId");
    if (!id.is_string() || id.get<std::string>().empty()) {
        return fail(fmt::format("the driver created no session: {}", to_json_text(created)));
    }
    session_id_ = id.get<std::string>();
    return {};
}

Status WebDriver::end_session() {
    if (!has_session()) {
        return {};
    }
    // The command needs the id for its path, so the id is cleared only afterwards. It is cleared
    // even when the driver reports an error, which lets a new session be started.
    auto ended = session_command("DELETE", "");
    session_id_.clear();
    return to_status(std::move(ended));
}

Status WebDriver::set_timeouts(std::chrono::milliseconds limit) {
    const Json timeouts{{"script", limit.count()}, {"pageLoad", limit.count()}};
    TARN_CHECK(session_command("POST", "/timeouts", timeouts));
    // Stored only once the driver has accepted the limit, so that both sides keep agreeing. With a
    // limit of 60 s, later session calls wait 75 s.
    driver_timeout_ = limit;
    return {};
}

Result<Json> WebDriver::execute(std::string_view script, const Json& args) {
    return session_command("POST", "/execute/sync", Json{{"script", script}, {"args", args}});
}

Result<ScriptOutcome> WebDriver::run(std::string_view body, const Json& args) {
    std::string script(kRunPrologue);
    script += body;
    script += kRunEpilogue;
    // For `args` [1, 2] the driver gets [[1, 2]] and adds its callback, so the script finds the
    // whole array in `arguments[0]`.
    Json call = {{"script", script}, {"args", Json::array()}};
    call["args"].push_back(args); // the body sees it as `args`
    TARN_TRY(envelope, session_command("POST", "/execute/async", call));
    // A body that throws is still a successful call, with ok false; an error here means that the
    // driver failed or the envelope is malformed.
    const Json ok = member(envelope, "ok");
    if (!ok.is_boolean()) {
        return fail(fmt::format("the script gave no outcome: {}", to_json_text(envelope)));
    }
    return ScriptOutcome{ok.get<bool>(), member(envelope, "value")};
}

Status WebDriver::navigate(std::string_view url) {
    return to_status(session_command("POST", "/url", Json{{"url", url}}));
}

Result<std::string> WebDriver::current_url() {
    return to_text(session_command("GET", "/url"), "URL");
}

Status WebDriver::refresh() {
    // WebDriver wants a JSON object as the body of every POST, even for commands without
    // parameters.
    return to_status(session_command("POST", "/refresh", Json::object()));
}

Result<std::string> WebDriver::title() {
    return to_text(session_command("GET", "/title"), "title");
}

namespace {

Result<WindowRect> to_rect(Result<Json> value) {
    TARN_TRY(rect, std::move(value));
    // `at` throws on a missing key or a non-object and `get<int>` on a non-number; all of these
    // derive from Json::exception.
    try {
        return WindowRect{rect.at("x").get<int>(), rect.at("y").get<int>(),
                          rect.at("width").get<int>(), rect.at("height").get<int>()};
    } catch (const Json::exception&) {
        return fail(fmt::format("the driver gave no window rectangle: {}", to_json_text(rect)));
    }
}

} // namespace

Result<WindowRect> WebDriver::window_rect() {
    return to_rect(session_command("GET", "/window/rect"));
}

// Leaving out x and y keeps the window's position. The result is the rectangle the driver reports
// afterwards, which may differ from the size asked for.
Result<WindowRect> WebDriver::set_window_size(int width, int height) {
    return to_rect(
        session_command("POST", "/window/rect", Json{{"width", width}, {"height", height}}));
}

Result<std::string> WebDriver::screenshot() {
    TARN_TRY(encoded, to_text(session_command("GET", "/screenshot"), "screenshot"));
    auto png = platform::encoding::decode_base64_strict(encoded);
    if (!png) {
        return fail("the driver's screenshot is not Base64");
    }
    return std::move(*png);
}

Result<std::string> WebDriver::find_element(std::string_view css) {
    TARN_TRY(found,
             session_command("POST", "/element", Json{{"using", "css selector"}, {"value", css}}));
    // A selector that matches nothing has already failed above with the driver's own error; this
    // catches an answer without a reference.
    return to_text(member(found, kElementKey), "element reference");
}

Status WebDriver::click_element(std::string_view element) {
    return to_status(
        session_command("POST", fmt::format("/element/{}/click", element), Json::object()));
}

Status WebDriver::send_keys(std::string_view element, std::string_view text) {
    return to_status(
        session_command("POST", fmt::format("/element/{}/value", element), Json{{"text", text}}));
}

Status WebDriver::move_mouse(int x, int y) {
    return perform(mouse_source(Json::array({pointer_move(x, y)})));
}

Status WebDriver::click_at(int x, int y) {
    // The steps run in order within one source. The move comes first because a press acts wherever
    // the pointer is.
    return perform(mouse_source(Json::array({
        pointer_move(x, y),
        {{"type", "pointerDown"}, {"button", 0}},
        {{"type", "pointerUp"}, {"button", 0}},
    })));
}

Status WebDriver::press_key(std::string_view key) {
    return perform({{"type", "key"},
                    {"id", "keyboard"},
                    {"actions", Json::array({{{"type", "keyDown"}, {"value", key}},
                                             {{"type", "keyUp"}, {"value", key}}})}});
}

Status WebDriver::perform(const Json& source) {
    TARN_CHECK(session_command("POST", "/actions", Json{{"actions", Json::array({source})}}));
    return to_status(session_command("DELETE", "/actions"));
}

Result<Json> WebDriver::session_command(std::string_view method, std::string_view path,
                                        const std::optional<Json>& body) {
    if (!has_session()) {
        return fail(fmt::format("{} {}: no WebDriver session", method, path));
    }
    // An empty path addresses the session itself, as `end_session` does. With the initial limit of
    // 30 s a call waits 45 s.
    return command(method, fmt::format("/session/{}{}", session_id_, path), body,
                   driver_timeout_ + kCallMargin);
}

Result<Json> WebDriver::command(std::string_view method, std::string_view path,
                                const std::optional<Json>& body,
                                std::chrono::milliseconds timeout) {
    platform::http::Request request;
    request.method = std::string(method);
    request.url = base_url_ + std::string(path);
    request.timeout = timeout;
    if (body) {
        request.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
        request.body = to_json_text(*body);
    }
    auto response = http_.send(request);
    if (!response) {
        return fail(fmt::format("WebDriver {}", response.error()));
    }
    // Parsing without exceptions gives a discarded value for a body that is not JSON. A `value` of
    // null is a valid answer; only its absence is an error.
    Json answer = Json::parse(response->body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("value")) {
        return fail(fmt::format("WebDriver {} {}: status {} with no JSON value: {}", method, path,
                                response->status, response->body.substr(0, 500)));
    }
    Json value = std::move(answer["value"]);
    if (response->status != 200) {
        const Json error = member(value, "error");
        const Json message = member(value, "message");
        return fail(fmt::format("WebDriver {} {}: {}: {}", method, path,
                                error.is_string() ? error.get<std::string>() : "unknown error",
                                message.is_string() ? message.get<std::string>() : ""));
    }
    return value;
}

} // namespace tarn::testing
