/*
 * Checks how an EventHub turns registered listeners into the scripts that carry an event to
 * windows. The tests register listeners with listen, ask deliveries for an event name, payload and
 * target, and compare the result with text built by dispatch. by_window stands between the two: it
 * indexes deliveries by window label, so the order of windows does not matter while the order of
 * listeners inside one script does. The ids in the expected text come from what listen returned.
 */
#include "platform/shell/events.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tarn::platform::shell {
namespace {

// A target without a label. An event sent to it reaches every listener of that name, but a
// listener registered with it gets a targeted event only when its own window is the target.
const EventTarget kAny{};

EventTarget label(const char* name) {
    return EventTarget{name};
}

// window label -> script
std::map<std::string, std::string> by_window(const std::vector<EventDelivery>& deliveries) {
    std::map<std::string, std::string> scripts;
    for (const auto& delivery : deliveries) {
        // emplace reports false for a label already present, so a hub that split one window's
        // listeners over two deliveries fails here instead of losing the second script unseen.
        EXPECT_TRUE(scripts.emplace(delivery.window_label, delivery.script).second)
            << "two deliveries for " << delivery.window_label;
    }
    return scripts;
}

// The arguments must already be JSON text, with `calls` holding comma-joined [callback,id] pairs.
// Calls of [1,2], event "e" and payload null end in __dispatch([[1,2]],"e",null); and the leading
// && makes the script do nothing in a page that lacks the object.
std::string dispatch(const std::string& calls, const std::string& event,
                     const std::string& payload) {
    return "window.__TARN_IPC__&&window.__TARN_IPC__.__dispatch([" + calls + "]," + event + "," +
           payload + ");";
}

TEST(EventHub, ListenGivesDistinctIds) {
    EventHub hub;
    const auto a = hub.listen("e", "main", kAny, 1);
    // Identical in every argument to the one before, yet it needs its own id so that each can be
    // removed alone.
    const auto b = hub.listen("e", "main", kAny, 1);
    const auto c = hub.listen("other", "side", kAny, 2);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
}

TEST(EventHub, NoListenersMeansNoDeliveries) {
    EventHub hub;
    EXPECT_TRUE(hub.deliveries("e", nullptr, kAny).empty());
    hub.listen("e", "main", kAny, 1);
    EXPECT_TRUE(hub.deliveries("E", nullptr, kAny).empty());
    EXPECT_TRUE(hub.deliveries("e2", nullptr, kAny).empty());
    // The one listener sits in main and names no label, so an event for side passes it by.
    EXPECT_TRUE(hub.deliveries("e", nullptr, label("side")).empty());
}

TEST(EventHub, BroadcastReachesEveryListenerOnceWithOneScriptPerWindow) {
    EventHub hub;
    const auto m1 = hub.listen("sync:progress", "main", kAny, 11);
    // The label asks for events sent to side as well; it does not narrow a broadcast, which this
    // listener still gets.
    const auto m2 = hub.listen("sync:progress", "main", label("side"), 12);
    const auto s1 = hub.listen("sync:progress", "side", label("main"), 21);
    hub.listen("other", "side", kAny, 22);

    const auto scripts = by_window(hub.deliveries("sync:progress", Json{{"fraction", 0.5}}, kAny));
    ASSERT_EQ(scripts.size(), 2U);
    // Both listeners of main share one script, in the order they registered.
    EXPECT_EQ(scripts.at("main"), dispatch(fmt::format("[11,{}],[12,{}]", m1, m2),
                                           R"("sync:progress")", R"({"fraction":0.5})"));
    EXPECT_EQ(scripts.at("side"),
              dispatch(fmt::format("[21,{}]", s1), R"("sync:progress")", R"({"fraction":0.5})"));
}

TEST(EventHub, TargetedEventReachesThatWindowAndListenersAskingForIt) {
    EventHub hub;
    const auto side_any = hub.listen("e", "side", kAny, 1);
    const auto side_for_main = hub.listen("e", "side", label("main"), 2);
    const auto main_any = hub.listen("e", "main", kAny, 3);
    const auto main_for_side = hub.listen("e", "main", label("side"), 4);
    hub.listen("e", "third", kAny, 5);
    hub.listen("e", "third", label("fourth"), 6);

    struct Row {
        const char* to;
        std::map<std::string, std::string> calls; // window -> expected "[cb,id]" list
    };
    // A targeted event goes to listeners inside the target window, whatever label they gave, and
    // to listeners elsewhere whose label equals the target. For "side" that is callbacks 1 and 2
    // by window and 4 by label; callback 3 is in main without a label and stays out.
    const Row rows[] = {
        {"side",
         {{"side", fmt::format("[1,{}],[2,{}]", side_any, side_for_main)},
          {"main", fmt::format("[4,{}]", main_for_side)}}},
        {"main",
         {{"main", fmt::format("[3,{}],[4,{}]", main_any, main_for_side)},
          {"side", fmt::format("[2,{}]", side_for_main)}}},
        {"nowhere", {}},
    };
    for (const auto& row : rows) {
        const auto scripts = by_window(hub.deliveries("e", 1, label(row.to)));
        // Comparing sizes also catches a script for the window "third", which no row expects.
        ASSERT_EQ(scripts.size(), row.calls.size()) << row.to;
        for (const auto& [window, calls] : row.calls) {
            ASSERT_TRUE(scripts.contains(window)) << row.to << " -> " << window;
            EXPECT_EQ(scripts.at(window), dispatch(calls, R"("e")", "1")) << row.to;
        }
    }
}

TEST(EventHub, UnlistenRemovesOnlyThatListenerOfThatEvent) {
    EventHub hub;
    const auto first = hub.listen("e", "main", kAny, 1);
    const auto second = hub.listen("e", "main", kAny, 2);

    hub.unlisten("not-e", first); // wrong event name: nothing removed
    hub.unlisten("e", 9999);      // unknown id: nothing removed
    EXPECT_EQ(by_window(hub.deliveries("e", nullptr, kAny)).at("main"),
              dispatch(fmt::format("[1,{}],[2,{}]", first, second), R"("e")", "null"));

    hub.unlisten("e", first);
    EXPECT_EQ(by_window(hub.deliveries("e", nullptr, kAny)).at("main"),
              dispatch(fmt::format("[2,{}]", second), R"("e")", "null"));

    hub.unlisten("e", second);
    // With its last listener gone an event yields no delivery at all, not a script with an empty
    // list.
    EXPECT_TRUE(hub.deliveries("e", nullptr, kAny).empty());
}

TEST(EventHub, ForgetWindowDropsAllItsListeners) {
    EventHub hub;
    hub.listen("a", "gone", kAny, 1);
    hub.listen("b", "gone", label("main"), 2);
    const auto kept = hub.listen("a", "main", kAny, 3);

    hub.forget_window("gone");
    const auto scripts = by_window(hub.deliveries("a", nullptr, kAny));
    ASSERT_EQ(scripts.size(), 1U);
    EXPECT_EQ(scripts.at("main"), dispatch(fmt::format("[3,{}]", kept), R"("a")", "null"));
    // The dropped listener asked for "main", so this event would have matched it; an empty result
    // means it is gone, not filtered out.
    EXPECT_TRUE(hub.deliveries("b", nullptr, label("main")).empty());
}

TEST(EventHub, EventNameAndPayloadAreEmbeddedAsJson) {
    EventHub hub;
    const auto id = hub.listen("weird\"name", "main", kAny, 7);
    const Json payload = {{"text", "</script>\"quote\"\n\u00e9"}, {"list", {1, nullptr}}};
    const auto scripts = by_window(hub.deliveries("weird\"name", payload, kAny));
    ASSERT_EQ(scripts.size(), 1U);
    // The expected payload goes through to_json_text, so this pins that the hub embeds that same
    // text, not one particular way of escaping it.
    EXPECT_EQ(scripts.at("main"),
              dispatch(fmt::format("[7,{}]", id), R"("weird\"name")", to_json_text(payload)));
}

} // namespace
} // namespace tarn::platform::shell
