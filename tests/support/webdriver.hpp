#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::testing {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

// How a page script ended: resolved with a value or rejected with one. Error objects arrive as
// their text ("TypeError: …"); undefined as null.
struct ScriptOutcome {
    bool ok = false;
    Json value;

    static ScriptOutcome resolved(Json value) { return {true, std::move(value)}; }
    static ScriptOutcome rejected(Json value) { return {false, std::move(value)}; }
    // Object keys compare without regard to order: the driver does not keep it.
    bool operator==(const ScriptOutcome& other) const;
};

// `value` with its object keys compared without regard to order.
nlohmann::json unordered(const Json& value);

void PrintTo(const ScriptOutcome& outcome, std::ostream* out);

// A W3C WebDriver client for one driver at a loopback address; at most one session at a time.
// Every call has a timeout; errors name the command and the driver's own message.
class WebDriver {
public:
    explicit WebDriver(std::string base_url);

    // True once the driver answers and is ready for a session.
    bool ready();

    Status start_session(const Json& capabilities, std::chrono::milliseconds timeout);
    Status end_session();
    bool has_session() const { return !session_id_.empty(); }

    // How long a script or a page load may take before the driver gives up on it; our own calls
    // wait a little longer than that.
    Status set_timeouts(std::chrono::milliseconds limit);

    // Runs `script` as a function body; its return value comes back.
    Result<Json> execute(std::string_view script, const Json& args = Json::array());
    // Runs `body` as the body of an async function with the array `args` in scope; what it
    // returns or throws comes back as the outcome.
    Result<ScriptOutcome> run(std::string_view body, const Json& args = Json::array());

    Status navigate(std::string_view url);
    Result<std::string> current_url();
    Status refresh();
    Result<std::string> title();

    Result<WindowRect> window_rect();
    Result<WindowRect> set_window_size(int width, int height);

    // The page as the window shows it, as PNG bytes.
    Result<std::string> screenshot();

    // The first element matching a CSS selector, as the driver's reference to it.
    Result<std::string> find_element(std::string_view css);
    // Clicks the element as a user would: the driver scrolls it into view and fails when the
    // point it clicks is covered by something else or the element cannot take the click.
    Status click_element(std::string_view element);
    // Types into the element; WebDriver key codes (U+E000…) press keys such as Escape.
    Status send_keys(std::string_view element, std::string_view text);

    // Moves the mouse to a point of the window's page, in CSS pixels; what lies there is hovered.
    Status move_mouse(int x, int y);
    // Moves the mouse to a point of the page and clicks there, on whatever a user would hit.
    Status click_at(int x, int y);
    // Presses and releases one key (a WebDriver key code such as U+E004 for Tab) where the focus
    // is, as a keyboard does: nothing is focused or scrolled into view first.
    Status press_key(std::string_view key);

private:
    // Performs one input source's actions, then releases whatever they left pressed.
    Status perform(const Json& source);
    Result<Json> command(std::string_view method, std::string_view path,
                         const std::optional<Json>& body, std::chrono::milliseconds timeout);
    Result<Json> session_command(std::string_view method, std::string_view path,
                                 const std::optional<Json>& body = std::nullopt);

    std::string base_url_;
    platform::http::Client http_;
    std::string session_id_;
    std::chrono::milliseconds driver_timeout_{30'000};
};

} // namespace tarn::testing
