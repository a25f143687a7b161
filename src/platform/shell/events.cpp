/*
 * Keeps the page listeners of all windows and turns an event into one script per window that has
 * listeners for it. EventPlugin checks the arguments of a page's call and passes them on: listen
 * and unlisten change the hub's list, while the emit commands go through the app handle. Each
 * listener remembers both the window that registered it and the label it asked for, and deliveries
 * weighs the two against the event's target. The id given out by listen is what the page needs to
 * unlisten, and it travels with each delivery.
 */
#include "platform/shell/events.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/shell/app_core.hpp"

namespace tarn::platform::shell {

namespace {

bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Result<std::string> event_name(const Json& args) {
    auto found = args.find("event");
    if (found == args.end() || !found->is_string()) {
        return fail("missing required key event");
    }
    auto name = found->get<std::string>();
    if (!valid_event_name(name)) {
        return fail(
            fmt::format("Event name {} is invalid: use letters, digits, '-', '/', ':' and '_'",
                        to_json_text(*found)));
    }
    return name;
}

// Null, which is also what callers pass for an absent target, and the kind "Any" both mean no
// label. Other kinds are not told apart: {"kind":"Window","label":"main"} gives just the label
// "main".
Result<EventTarget> event_target(const Json& value) {
    if (value.is_null()) {
        return EventTarget{};
    }
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
        return fail("event target must be an object with a kind");
    }
    if (value["kind"] == "Any") {
        return EventTarget{};
    }
    auto label = value.find("label");
    if (label == value.end() || !label->is_string()) {
        return fail("event target of this kind needs a label");
    }
    return EventTarget{label->get<std::string>()};
}

// Accepts integers from 0 up, stored signed or unsigned, so that reading them as uint64 later
// cannot wrap a negative number. Fractions are refused, even 1.0.
bool is_id(const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

// Ids count up from 1 and are not reused after a listener is removed. Registering the same
// callback twice makes two listeners, each with its own id.
std::uint64_t EventHub::listen(std::string event, std::string window_label, EventTarget target,
                               std::uint64_t callback_id) {
    const auto id = next_id_++;
    listeners_.push_back(
        {id, std::move(event), std::move(window_label), std::move(target), callback_id});
    return id;
}

// Both the id and the event name must match; a pair that matches nothing leaves the list
// unchanged.
void EventHub::unlisten(std::string_view event, std::uint64_t event_id) {
    std::erase_if(listeners_, [&](const Listener& listener) {
        return listener.id == event_id && listener.event == event;
    });
}

// Goes by the window that registered the listener. Listeners in other windows that merely target
// this label stay.
void EventHub::forget_window(std::string_view window_label) {
    std::erase_if(listeners_,
                  [&](const Listener& listener) { return listener.window_label == window_label; });
}

std::vector<EventDelivery> EventHub::deliveries(std::string_view event, const Json& payload,
                                                const EventTarget& to) const {
    // Collects the call list of each window as text. Callbacks 7 and 9 of one window, with
    // listener ids 1 and 2, become "[7,1],[9,2]", in the order they were registered.
    std::map<std::string, std::string, std::less<>> calls_by_window;
    for (const auto& listener : listeners_) {
        // A broadcast reaches every listener; a targeted event reaches the listeners of windows
        // with that label and those that asked for that label.
        const bool reached = !to.label || *to.label == listener.window_label ||
                             listener.target.label == to.label;
        if (listener.event != event || !reached) {
            continue;
        }
        // The first listener of a window creates an empty entry here, which is why it gets no
        // leading comma.
        auto& calls = calls_by_window[listener.window_label];
        calls += fmt::format("{}[{},{}]", calls.empty() ? "" : ",", listener.callback_id,
                             listener.id);
    }
    std::vector<EventDelivery> result;
    // Returns before the payload is turned into text, so an event nobody hears costs only the
    // scan.
    if (calls_by_window.empty()) {
        return result;
    }
    // Written once and shared by the scripts of all windows.
    const std::string event_text = to_json_text(Json(event));
    const std::string payload_text = to_json_text(payload);
    for (auto& [window_label, calls] : calls_by_window) {
        // The leading test makes the script do nothing in a page that has no bridge object.
        result.push_back({window_label, fmt::format("window.__TARN_IPC__&&window.__TARN_IPC__."
                                                    "__dispatch([{}],{},{});",
                                                    calls, event_text, payload_text)});
    }
    return result;
}

// True means the command was recognised and answered, even if by a rejection; false leaves the
// answer to the caller, which rejects it as not found.
bool EventPlugin::handle(const AppHandle& app, std::string_view command, Invocation& call,
                         const ResolvedAccess&) {
    // Stands in for a payload that is raw bytes or not an object, so such a call fails with the
    // ordinary missing key error. It is static because args refers to it.
    static const Json empty = Json::object();
    const Json& args = std::holds_alternative<Json>(call.payload) && std::get<Json>(call.payload).is_object()
                           ? std::get<Json>(call.payload)
                           : empty;
    auto reject = [&](const std::string& reason) {
        call.responder.reject(Json(fmt::format("invalid args for command plugin:event|{}: {}",
                                               command, reason)));
    };
    auto& hub = app.events();

    if (command == "listen") {
        auto name = event_name(args);
        auto target = event_target(args.value("target", Json()));
        auto handler = args.find("handler");
        if (!name || !target) {
            reject(!name ? name.error() : target.error());
        } else if (handler == args.end() || !is_id(*handler)) {
            reject("handler must be a callback id");
        } else {
            // The window label comes from the call, not from the page's arguments. The call
            // resolves with the new listener's id.
            call.responder.resolve(hub.listen(std::move(*name), call.window_label,
                                              std::move(*target), handler->get<std::uint64_t>()));
        }
        return true;
    }
    if (command == "unlisten") {
        auto name = event_name(args);
        auto id = args.find("eventId");
        if (!name) {
            reject(name.error());
        } else if (id == args.end() || !is_id(*id)) {
            reject("eventId must be an event id");
        } else {
            hub.unlisten(*name, id->get<std::uint64_t>());
            // Resolves with null whether or not a listener was removed.
            call.responder.resolve(nullptr);
        }
        return true;
    }
    if (command == "emit" || command == "emit_to") {
        auto name = event_name(args);
        // Plain emit is a broadcast and ignores a target given in its arguments; emit_to without a
        // target becomes a broadcast as well.
        auto target = command == "emit_to" ? event_target(args.value("target", Json()))
                                           : Result<EventTarget>(EventTarget{});
        if (!name || !target) {
            reject(!name ? name.error() : target.error());
        } else {
            // An event sent without a payload carries null.
            app.emit_to(*target, *name, args.value("payload", Json()));
            call.responder.resolve(nullptr);
        }
        return true;
    }
    return false;
}

}  // namespace tarn::platform::shell
