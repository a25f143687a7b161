/*
 * Drives the event plugin one command at a time, as a page's call would, and checks both the reply
 * and the effect on the app's event hub. The fixture's call builds an Invocation whose Responder
 * writes to a local recorder, hands it to the plugin, and copies out the single reply once the
 * invocation is gone. Listeners made through commands show up in app_.handle().events(), which the
 * tests ask for deliveries.
 */
#include "platform/shell/events.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "platform/shell/access_control.hpp"
#include "support/reply_recorder.hpp"
#include "support/test_app.hpp"

namespace tarn::platform::shell {
namespace {

using testing::Reply;
using testing::ReplyRecorder;

class EventPluginTest : public ::testing::Test {
protected:
    // Handles one call from window `window`; returns whether the plugin knew the command.
    // `args` as the page sends it: parsed text, so non-negative integers are unsigned.
    bool call(std::string_view command, Json args, Reply& reply, const char* window = "main") {
        ReplyRecorder recorder;
        bool handled = false;
        {
            // The invocation carries the full name, such as plugin:event|listen, which the error
            // texts quote, while handle gets the bare command. The inner scope destroys the
            // invocation before the recorder is read, so an answer given on destruction would be
            // counted too.
            Invocation invocation{std::string("plugin:event|") + std::string(command),
                                  std::move(args), Responder(std::string(command), recorder.sink()),
                                  window};
            handled = plugin_.handle(app_.handle(), command, invocation, ResolvedAccess{});
            // A plugin that does not know a command must leave the responder unanswered.
            if (!handled) {
                EXPECT_FALSE(invocation.responder.answered());
                invocation.responder.resolve(nullptr); // keep the drop quiet
            }
        }
        const auto replies = recorder.replies();
        // One call gives exactly one reply. If there were none, `reply` would keep whatever the
        // caller passed in.
        EXPECT_EQ(replies.size(), 1U);
        if (!replies.empty()) {
            reply = replies[0];
        }
        return handled;
    }

    EventPlugin plugin_;
    testing::TestApp app_;
};

TEST_F(EventPluginTest, ListenRegistersForTheCallingWindow) {
    Reply reply;
    ASSERT_TRUE(call("listen", Json::parse(R"({"event":"sync:done","handler":5})"), reply, "side"));
    ASSERT_TRUE(reply.ok) << reply.json_text;
    // listen answers with the new listener's id as a JSON number. The script below must pair it
    // with handler 5 from the arguments.
    const auto id = Json::parse(reply.json_text).get<std::uint64_t>();

    const auto deliveries = app_.handle().events().deliveries("sync:done", nullptr, {});
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].window_label, "side");
    EXPECT_NE(deliveries[0].script.find(fmt::format("[5,{}]", id)), std::string::npos);

    // Doubled braces are literal ones in a format string, so id 3 gives
    // {"event":"sync:done","eventId":3}. The call comes from the default window main although the
    // listener belongs to side: removal goes by event name and id.
    ASSERT_TRUE(call("unlisten",
                     Json::parse(fmt::format(R"({{"event":"sync:done","eventId":{}}})", id)),
                     reply));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json_text, "null");
    EXPECT_TRUE(app_.handle().events().deliveries("sync:done", nullptr, {}).empty());
}

TEST_F(EventPluginTest, ListenWithATargetLabelReceivesEventsSentToThatLabel) {
    Reply reply;
    ASSERT_TRUE(
        call("listen",
             Json::parse(R"({"event":"e","handler":1,"target":{"kind":"Window","label":"x"}})"),
             reply, "main"));
    ASSERT_TRUE(reply.ok) << reply.json_text;
    // The listener lives in main, and no window is called x; the label alone makes it match.
    const auto deliveries = app_.handle().events().deliveries("e", nullptr, EventTarget{"x"});
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].window_label, "main");
}

TEST_F(EventPluginTest, RejectsBadArgumentsWithTheReason) {
    struct Row {
        const char* command;
        Json args;
        const char* error;
    };
    // Each row breaks one rule. A missing handler and a negative one share a message, as do an
    // empty event name and one with a forbidden character. The name is quoted in the message with
    // its own quotes escaped.
    const Row rows[] = {
        {"listen",
         {{"handler", 1}},
         "invalid args for command plugin:event|listen: missing required key event"},
        {"listen",
         {{"event", "has space"}, {"handler", 1}},
         "invalid args for command plugin:event|listen: Event name \"has space\" is invalid: use "
         "letters, digits, '-', '/', ':' and '_'"},
        {"listen",
         {{"event", ""}, {"handler", 1}},
         "invalid args for command plugin:event|listen: Event name \"\" is invalid: use letters, "
         "digits, '-', '/', ':' and '_'"},
        {"listen",
         {{"event", "e"}},
         "invalid args for command plugin:event|listen: handler must be a callback id"},
        {"listen",
         {{"event", "e"}, {"handler", -1}},
         "invalid args for command plugin:event|listen: handler must be a callback id"},
        {"listen",
         {{"event", "e"}, {"handler", 1}, {"target", "main"}},
         "invalid args for command plugin:event|listen: event target must be an object with a "
         "kind"},
        {"unlisten",
         {{"event", "e"}},
         "invalid args for command plugin:event|unlisten: eventId must be an event id"},
        {"emit_to",
         {{"event", "e"}, {"target", {{"kind", "Window"}}}},
         "invalid args for command plugin:event|emit_to: event target of this kind needs a "
         "label"},
        {"emit",
         {{"event", "bad\"name"}},
         "invalid args for command plugin:event|emit: Event name \"bad\\\"name\" is invalid: use "
         "letters, digits, '-', '/', ':' and '_'"},
    };
    for (const auto& row : rows) {
        Reply reply;
        // Bad arguments still count as handled: call returns true and the failure travels in the
        // reply.
        ASSERT_TRUE(call(row.command, row.args, reply)) << row.command;
        EXPECT_FALSE(reply.ok) << row.command;
        // The reply is JSON text, so it is parsed first and compared as a string value, not by its
        // escaping.
        EXPECT_EQ(Json::parse(reply.json_text), Json(row.error)) << row.command;
    }
}

TEST_F(EventPluginTest, EmitAnswersNullAndUnknownCommandsAreNotHandled) {
    Reply reply;
    ASSERT_TRUE(call("emit", {{"event", "e"}, {"payload", {1, 2}}}, reply));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json_text, "null");
    // Kind "Any" needs no label, unlike "Window" in the table above, and the payload may be left
    // out.
    ASSERT_TRUE(call("emit_to", {{"event", "e"}, {"target", {{"kind", "Any"}}}}, reply));
    EXPECT_TRUE(reply.ok);
    // Command names must match whole and in case. The reply says nothing here, since call itself
    // resolves an unhandled command.
    EXPECT_FALSE(call("listen_all", Json::object(), reply));
    EXPECT_FALSE(call("Listen", Json::object(), reply));
}

} // namespace
} // namespace tarn::platform::shell
