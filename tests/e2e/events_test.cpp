#include "app_test.hpp"

#include <string>

#include <fmt/format.h>

namespace tarn::e2e {
namespace {

// Page helpers: `listen` registers a handler the way the interface does; `settle` emits a
// sentinel event and waits for it, so every event emitted before it has been delivered.
constexpr std::string_view kEventHelpers = R"JS(
    const ipc = window.__TARN_IPC__;
    const listen = (event, fn, once = false) => ipc.invoke('plugin:event|listen',
        { event, target: { kind: 'Any' }, handler: ipc.transformCallback(fn, once) });
    const emit = (event, payload) => ipc.invoke('plugin:event|emit', { event, payload });
    const emitTo = (label, event, payload) => ipc.invoke('plugin:event|emit_to',
        { target: { kind: 'AnyLabel', label }, event, payload });
    const unlisten = (event, eventId) => ipc.invoke('plugin:event|unlisten', { event, eventId });
    const settle = async () => {
      let arrived;
      const seen = new Promise((resolve) => { arrived = resolve; });
      const id = await listen('e2e-sentinel', arrived, true);
      await emit('e2e-sentinel', null);
      await seen;
      await unlisten('e2e-sentinel', id);
    };
)JS";

class EventsTest : public AppTest {
protected:
    ScriptOutcome run_with_helpers(std::string_view body) {
        return run(std::string(kEventHelpers) + std::string(body));
    }
};

TEST_F(EventsTest, EmitReachesTheListenerWithItsEventIdAndPayload) {
    const auto outcome = run_with_helpers(R"JS(
        const got = [];
        const id = await listen('e2e-ping', (event) => got.push(event));
        await emit('e2e-ping', { n: 1, text: 'héllo', list: [true, null] });
        await settle();
        return { id, got };
    )JS");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    const Json id = outcome.value["id"];
    ASSERT_TRUE(id.is_number_unsigned()) << id;
    EXPECT_EQ(unordered(outcome.value["got"]),
              unordered(Json::array(
                  {{{"event", "e2e-ping"},
                    {"id", id},
                    {"payload", {{"n", 1}, {"text", "héllo"}, {"list", {true, nullptr}}}}}})));
}

TEST_F(EventsTest, EmitToReachesOnlyTheNamedWindow) {
    const auto outcome = run_with_helpers(R"JS(
        const got = [];
        await listen('e2e-targeted', (event) => got.push(event.payload));
        await emitTo('main', 'e2e-targeted', 'for main');
        await emitTo('settings', 'e2e-targeted', 'for another window');
        await emit('e2e-targeted', 'for everyone');
        await settle();
        return got;
    )JS");
    EXPECT_EQ(outcome, resolved(Json::array({"for main", "for everyone"})));
}

TEST_F(EventsTest, UnlistenStopsDeliveryToThatListenerOnly) {
    const auto outcome = run_with_helpers(R"JS(
        const got = [];
        const first = await listen('e2e-unlisten', (event) => got.push('first ' + event.payload));
        await listen('e2e-unlisten', (event) => got.push('second ' + event.payload));
        await emit('e2e-unlisten', 1);
        await unlisten('e2e-unlisten', first);
        await emit('e2e-unlisten', 2);
        await settle();
        return got;
    )JS");
    EXPECT_EQ(outcome, resolved(Json::array({"first 1", "second 1", "second 2"})));
}

TEST_F(EventsTest, OnceHandlerRunsForTheFirstEventOnly) {
    const auto outcome = run_with_helpers(R"JS(
        const got = [];
        await listen('e2e-once', (event) => got.push('once ' + event.payload), true);
        await listen('e2e-once', (event) => got.push('always ' + event.payload));
        await emit('e2e-once', 1);
        await emit('e2e-once', 2);
        await settle();
        return got;
    )JS");
    EXPECT_EQ(outcome, resolved(Json::array({"once 1", "always 1", "always 2"})));
}

// A reloaded page numbers its callbacks from the start again: the listeners of the page before
// must not reach the callback of the new page that got the same number.
TEST_F(EventsTest, AListenerOfThePageBeforeAReloadNeverReachesTheNewPage) {
    constexpr int kNumber = 100000;
    const std::string take_number = R"JS(
        const takeNumber = (wanted, fn) => {
          for (;;) {
            const id = ipc.transformCallback(fn);
            if (id >= wanted) return id;
            ipc.unregisterCallback(id);
          }
        };
    )JS";
    const auto before = run_with_helpers(take_number + fmt::format(R"JS(
        const number = takeNumber({}, () => {{}});
        await ipc.invoke('plugin:event|listen',
            {{ event: 'e2e-old-page', target: {{ kind: 'Any' }}, handler: number }});
        return number;
    )JS", kNumber));
    ASSERT_TRUE(before.ok) << before.value;
    ASSERT_EQ(before.value, Json(kNumber));
    ASSERT_NO_FATAL_FAILURE(reload());

    const auto after = run_with_helpers(take_number + fmt::format(R"JS(
        const got = [];
        const number = takeNumber({}, (event) => got.push(event.event));
        await ipc.invoke('plugin:event|listen',
            {{ event: 'e2e-new-page', target: {{ kind: 'Any' }}, handler: number }});
        await emit('e2e-old-page', null);
        await emit('e2e-new-page', null);
        await settle();
        return {{ number, got }};
    )JS", kNumber));
    ASSERT_TRUE(after.ok) << after.value;
    EXPECT_EQ(after.value["number"], Json(kNumber));
    EXPECT_EQ(after.value["got"], Json::array({"e2e-new-page"}));
}

TEST_F(EventsTest, BadEventArgumentsAreRejected) {
    const auto helpers = std::string(kEventHelpers);
    EXPECT_EQ(run(helpers + "return await emit('bad name', 1);"),
              rejected("invalid args for command plugin:event|emit: Event name \"bad name\" is "
                       "invalid: use letters, digits, '-', '/', ':' and '_'"));
    EXPECT_EQ(run(helpers + "return await ipc.invoke('plugin:event|listen', { event: 'e2e-x' });"),
              rejected("invalid args for command plugin:event|listen: handler must be a "
                       "callback id"));
    EXPECT_EQ(run(helpers + "return await ipc.invoke('plugin:event|unlisten', {});"),
              rejected("invalid args for command plugin:event|unlisten: missing required key "
                       "event"));
    // The rejected calls left the event system working.
    const auto outcome = run_with_helpers(R"JS(
        const got = [];
        await listen('e2e-after', (event) => got.push(event.payload));
        await emit('e2e-after', 'still delivered');
        await settle();
        return got;
    )JS");
    EXPECT_EQ(outcome, resolved(Json::array({"still delivered"})));
}

} // namespace
} // namespace tarn::e2e
