/*
 * Plays phones that talk to the desktop window through a fake relay, with a fake account service
 * deciding which phones are trusted. A test signs in and switches remote access on with connect(),
 * exchanges keys with open_session(), and then pushes sealed requests and waits for sealed
 * answers. Nearly all checks filter the relay's growing log of envelopes, so helpers compare
 * counts or use fresh request ids to tell new answers from old ones. The tests cover sealing and
 * replay, streamed and cancelled turns, tool approval, and revocation while connected.
 */
#include <string>
#include <vector>

#include "chat_app_test.hpp"
#include "sign_in_link.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "fakes/fake_relay.hpp"
#include "fakes/test_phone.hpp"
#include "scripted_tool_turns.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

// The sign-in script in connect() repeats this address as a literal, so both have to change
// together.
constexpr const char* kEmail = "grace@example.test";
// Text the phones put into their requests; the relay must never see it.
constexpr const char* kMarker = "phone-marker-5521";

// Builds the plain message that a phone seals with box() before it is pushed. For r1 the id is
// inner-r1 and the payload carries the marker; tests that need another payload replace it whole,
// marker included.
Json inner_request(const std::string& type, const std::string& request_id) {
    return Json{{"v", 1},  {"id", "inner-" + request_id}, {"type", type},
                {"ts", 1}, {"requestId", request_id},     {"payload", {{"note", kMarker}}}};
}

// The signed-in window with remote access on, connected to a fake relay; two trusted phones are
// paired in the account.
class PhoneRelay : public ChatAppTest {
protected:
    // The body runs after the members are built, so both phones already have their identity keys.
    // The public halves are registered here, before any sign-in, so the account lists both phones
    // as active from the start.
    PhoneRelay() {
        service_.set_features({{"dataSync", true}, {"mobile", true}, {"relay", true}});
        for (const auto* phone : {&phone_, &other_}) {
            service_.add_phone(kEmail, {.id = phone->device_id(),
                                        .name = phone->device_id() + " of Grace",
                                        .status = "active",
                                        .encryption_public_key = phone->identity().public_text(),
                                        .last_seen_at = "2026-12-28T09:00:00.000Z"});
        }
    }

    // The order matters: the phone tab is opened from the signed-in settings, and the switch is on
    // that tab. Being fatal only inside this helper, its assertions need ASSERT_NO_FATAL_FAILURE
    // around the call.
    void connect() {
        e2e::open_sign_in_link(session(), service_.issue_code(kEmail));
        ASSERT_TRUE(session().wait_until(
            "document.querySelector('.cloud-user-email')?.innerText === 'grace@example.test'",
            30s));
        ASSERT_TRUE(session().wait_until(
            "(() => { const tab = [...document.querySelectorAll('.cloud-settings [role=tab]')]"
            ".find((each) => each.innerText === 'Vesk Tarn Go'); tab?.click(); return !!tab; })()",
            20s));
        // A switch that is already on never satisfies this, so the wait also proves that remote
        // access starts off.
        ASSERT_TRUE(session().wait_until(
            "(() => { const s = document.querySelector('.phone-access input[role=switch]');"
            " if (!s || s.disabled || s.checked) return false; s.click(); return true; })()",
            20s));
        ASSERT_TRUE(relay_.wait_until([&] { return relay_.open_connections() > 0; }, 30s))
            << "the window connects to the relay once the switch is on; the tab shows: "
            << evaluate("return document.querySelector('.phone-tab')?.outerHTML ?? '';")
            << "; the account service heard: " << requests_heard();
    }

    // Gives one line of method and target per request, to show in a failure how far the window got
    // with the account service.
    std::string requests_heard() const {
        std::string heard;
        for (const auto& request : service_.requests())
            heard += request.method + " " + request.target + "\n";
        return heard;
    }

    // Filters the whole log anew on each call, so a result can only grow while a test runs.
    // Callers take back() as the newest match and front() as the first.
    std::vector<Json> sent(const std::string& type, const std::string& device_id) const {
        std::vector<Json> found;
        for (const auto& envelope : relay_.envelopes()) {
            if (envelope.value("type", "") == type &&
                envelope["target"].value("deviceId", "") == device_id) {
                found.push_back(envelope);
            }
        }
        return found;
    }

    // The phone says hello and takes the desktop's ready; false when none comes.
    bool open_session(testing::TestPhone& phone, const std::string& session_id) {
        // The log keeps the ready messages of earlier sessions, so the count is taken before the
        // hello goes out. With one ready from session-1 in the log, session-2 waits for a second
        // and does not settle for the first.
        const auto before = sent("secure.ready", phone.device_id()).size();
        relay_.push(testing::relay_frame({phone.hello(session_id)}));
        if (!relay_.wait_until(
                [&] { return sent("secure.ready", phone.device_id()).size() > before; }, 20s)) {
            return false;
        }
        const Json ready = sent("secure.ready", phone.device_id()).back();
        // The key comes from the newest ready and is overwritten by each session that opens,
        // whichever phone opens it.
        desktop_key_ = ready["payload"].value("publicKey", "");
        return phone.accept_ready(ready, desktop_key_);
    }

    // Every sealed message the desktop sent `phone`, opened.
    std::vector<Json> opened(const testing::TestPhone& phone) const {
        std::vector<Json> found;
        for (const auto& box : sent("secure.box", phone.device_id())) {
            // A box this phone cannot open is left out, so the result may be shorter than the list
            // of boxes sent.
            if (auto inner = phone.open(box))
                found.push_back(*inner);
        }
        return found;
    }

    // The opened answers the desktop sent `phone` for `request_id`.
    std::vector<Json> answers(const testing::TestPhone& phone,
                              const std::string& request_id) const {
        std::vector<Json> found;
        for (const auto& box : sent("secure.box", phone.device_id())) {
            // The request id is compared on the outer envelope, before anything is opened. One
            // request can have many answers, as a streamed turn does, which is why a list is
            // returned.
            if (box.value("requestId", "") != request_id)
                continue;
            if (auto opened = phone.open(box))
                found.push_back(*opened);
        }
        return found;
    }

    bool wait_for_answer(const testing::TestPhone& phone, const std::string& request_id) const {
        // Any earlier answer with this id ends the wait at once, so a caller needs an id not used
        // before. That is why the tests count on through r1, r2, r2b and r3.
        return relay_.wait_until([&] { return !answers(phone, request_id).empty(); }, 20s);
    }

    // A host agent on the chat model that phones may talk to, with its row in the interface's
    // agent table.
    std::string create_phone_agent(const std::string& approval_mode = "balanced") {
        // The channel binding is what ties the agent to the phones' channel; the turns below name
        // the agent by the id this call returns.
        const auto created = invoke("create_bot", {{"params",
                                                    {{"provider_id", "fake-provider"},
                                                     {"model", "fake-chat"},
                                                     {"runtime_id", "host"},
                                                     {"channel_binding",
                                                      {{"channel_id", "vesk-go"},
                                                       {"platform", "vesk_mobile"},
                                                       {"chat_id", "phones"}}}}}});
        // ASSERT cannot be used in a function that returns a value. A failed creation therefore
        // gives an empty id, which the callers assert against.
        EXPECT_TRUE(created.ok) << created.value;
        const std::string id = created.value.value("id", "");
        chat().execute(fmt::format("INSERT INTO bots (id, name) VALUES ('{}', 'Helper')", id));
        return id;
    }

    // Counts envelopes of any type, so a zero means the device got not even an error, which sent()
    // for one type could not show.
    std::size_t sent_to(const std::string& device_id) const {
        std::size_t count = 0;
        for (const auto& envelope : relay_.envelopes()) {
            if (envelope["target"].value("deviceId", "") == device_id)
                ++count;
        }
        return count;
    }

    testing::FakeCloudAccount service_;
    testing::FakeRelay relay_;
    testing::TestPhone phone_{"phone-1"};
    testing::TestPhone other_{"phone-2"};
    std::string desktop_key_;
    // Declared last because it reads the addresses of both fakes, which must exist by then.
    // Members are destroyed in reverse order, so the variables are also restored before the fakes
    // go away.
    testing::ScopedEnv addresses_{{"VESKTARN_CLOUD_SERVICE_URL", service_.url()},
                                  {"VESKTARN_RELAY_SERVICE_URL", relay_.server_url()}};
};

TEST_F(PhoneRelay, ATrustedPhoneIsAnsweredInSealedBoxesAndNothingElseIs) {
    ASSERT_NO_FATAL_FAILURE(connect());
    // The log cannot be empty here, because connect() returned only after the window had reached
    // the relay.
    const auto token = relay_.requests().front();
    EXPECT_EQ(token.path, "/api/app/remote/desktop/token");
    // The relay is asked with the account session of this desktop, and speaks for it.
    const auto desktop = service_.device_of(token.authorization);
    // Both the header lookup and the dereference below need a known device, so an authorization
    // the account service did not issue stops the test here.
    ASSERT_TRUE(desktop) << token.authorization;

    ASSERT_TRUE(open_session(phone_, "session-1"));
    EXPECT_EQ(sent("secure.ready", "phone-1").front()["source"]["deviceId"], *desktop);
    // Kept in a variable so that the identical sealed frame can be pushed a second time below;
    // calling box() again would make a new message.
    const Json request = phone_.box(inner_request("agent.list", "r1"));
    relay_.push(testing::relay_frame({request}));
    ASSERT_TRUE(wait_for_answer(phone_, "r1"));
    const Json answer = answers(phone_, "r1").front();
    EXPECT_EQ(answer["type"], "agent.list.result");
    EXPECT_TRUE(answer["payload"]["agents"].is_array()) << answer.dump();

    // A replayed frame gets nothing: the next request shows the desktop has handled it.
    relay_.push(testing::relay_frame({request}));
    relay_.push(testing::relay_frame({phone_.box(inner_request("agent.list", "r2"))}));
    ASSERT_TRUE(wait_for_answer(phone_, "r2"));
    // The count is read after the answer to r2, which was pushed behind the replay. Read any
    // earlier, it could be 1 merely because the replay was still waiting.
    EXPECT_EQ(answers(phone_, "r1").size(), 1u) << "a replayed request is answered once";

    // A phone the account does not trust gets no session, and the trusted phone talks on over the
    // same connection; it may start a new session later.
    const int connections = relay_.connections();
    testing::TestPhone stranger("phone-9");
    relay_.push(testing::relay_frame({stranger.hello("session-9")}));
    relay_.push(testing::relay_frame({phone_.box(inner_request("agent.list", "r2b"))}));
    // The stranger's hello went in ahead of r2b, so this answer also marks the point after which
    // the checks for phone-9 mean something.
    ASSERT_TRUE(wait_for_answer(phone_, "r2b"));
    // This is the running total of connections, not the number open now, so a drop followed by a
    // reconnect would show.
    EXPECT_EQ(relay_.connections(), connections);
    EXPECT_TRUE(sent("secure.ready", "phone-9").empty());
    EXPECT_EQ(sent_to("phone-9"), 0u);
    ASSERT_TRUE(open_session(phone_, "session-2"));
    relay_.push(testing::relay_frame({phone_.box(inner_request("agent.list", "r3"))}));
    ASSERT_TRUE(wait_for_answer(phone_, "r3"));

    // The relay saw only ciphertext: no request or answer text, no key but public ones.
    for (const auto& text : relay_.received()) {
        // Each request of this test carries the marker in its payload, so any unsealed copy
        // passing the relay would be found here.
        EXPECT_EQ(text.find(kMarker), std::string::npos) << text;
        EXPECT_EQ(text.find("agent.list.result"), std::string::npos) << text;
        // This is the key of the session opened last, session-2.
        EXPECT_EQ(text.find(phone_.session_key_text()), std::string::npos);
    }
    for (const auto& envelope : relay_.envelopes()) {
        const auto type = envelope.value("type", "");
        if (envelope["target"].value("deviceId", "") == "phone-1") {
            // The raw texts were searched above; here the envelope types show that the phone was
            // sent nothing but handshakes and sealed boxes.
            EXPECT_TRUE(type == "secure.ready" || type == "secure.box") << envelope.dump();
        }
    }
}

TEST_F(PhoneRelay, APhonePromptIsStreamedReReadAndCancelled) {
    const std::string agent = create_phone_agent();
    ASSERT_FALSE(agent.empty());
    auto stalled = streamed_reply({"Never ", "sent"});
    // The reply stalls before its first event, so neither of its pieces reaches the desktop and
    // the second turn stays open until it is cancelled.
    stalled.stall_after_events = 0;
    // The replies are handed out in order: the first turn gets the text in two pieces, the second
    // gets the stalled one.
    provider().set_replies("fake-chat", {streamed_reply({"Phone ", "answer"}), stalled});
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(open_session(phone_, "session-1"));

    Json turn = inner_request("turn.create", "t1");
    turn["payload"] = {
        {"botId", agent}, {"prompt", "Summarise the plan"}, {"freshConversation", true}};
    relay_.push(testing::relay_frame({phone_.box(turn)}));
    const auto typed = [&](const std::string& type) {
        std::vector<Json> found;
        for (const auto& each : answers(phone_, "t1")) {
            if (each.value("type", "") == type)
                found.push_back(each);
        }
        return found;
    };
    // Waiting for either ending lets a failed turn stop the test at once with its error, instead
    // of after the full 60 seconds.
    ASSERT_TRUE(relay_.wait_until(
        [&] { return !typed("turn.complete").empty() || !typed("turn.error").empty(); }, 60s))
        << [&] {
               std::string all;
               for (const auto& each : answers(phone_, "t1"))
                   all += each.dump() + "\n";
               return all;
           }();
    ASSERT_TRUE(typed("turn.error").empty()) << typed("turn.error").front().dump();
    std::string streamed;
    for (const auto& delta : typed("turn.text_delta"))
        streamed += delta["payload"].value("delta", "");
    // Only the joined text is checked, not how it was cut: "Phone " and "answer" may arrive in any
    // number of deltas.
    EXPECT_EQ(streamed, "Phone answer");
    EXPECT_NE(typed("turn.complete").front().dump().find("Phone answer"), std::string::npos)
        << typed("turn.complete").front().dump();

    // The finished turn is read again; one the desktop does not know is missing.
    Json recover = inner_request("turn.recover", "rr1");
    recover["payload"] = {{"requestId", "t1"}};
    relay_.push(testing::relay_frame({phone_.box(recover)}));
    // The recovery was sent as rr1, but its snapshot is looked up under t1: it is labelled with
    // the turn it describes. The answer for an unknown turn comes under the recovery's own id,
    // rr2.
    ASSERT_TRUE(relay_.wait_until([&] { return !typed("turn.snapshot").empty(); }, 20s));
    EXPECT_EQ(typed("turn.snapshot").front()["payload"]["content"], "Phone answer")
        << typed("turn.snapshot").front().dump();
    recover["payload"] = {{"requestId", "t-unknown"}};
    // Only the request id changes; the message id stays inner-rr1. The answer expected below shows
    // that a repeated inner id in a newly sealed box is not taken for a replay.
    recover["requestId"] = "rr2";
    relay_.push(testing::relay_frame({phone_.box(recover)}));
    ASSERT_TRUE(wait_for_answer(phone_, "rr2"));
    EXPECT_EQ(answers(phone_, "rr2").front()["type"], "turn.recovery_missing");

    // The model never answers a second turn; the phone cancels it.
    turn["requestId"] = "t2";
    turn["payload"]["prompt"] = "Write the long report";
    relay_.push(testing::relay_frame({phone_.box(turn)}));
    const auto of_t2 = [&](const std::string& type) {
        std::vector<Json> found;
        for (const auto& each : answers(phone_, "t2")) {
            if (each.value("type", "") == type)
                found.push_back(each);
        }
        return found;
    };
    const auto has_status = [&](const std::string& status) {
        for (const auto& each : of_t2("turn.status")) {
            if (each["payload"].value("status", "") == status)
                return true;
        }
        return false;
    };
    // A running status alone could come before the model is asked. The second request body, after
    // the one from t1, shows that the cancel will meet a call in progress.
    ASSERT_TRUE(relay_.wait_until(
        [&] { return has_status("running") && chat_request_bodies().size() == 2; }, 30s));
    Json cancel = inner_request("turn.cancel", "c1");
    cancel["payload"] = {{"requestId", "t2"}};
    relay_.push(testing::relay_frame({phone_.box(cancel)}));
    // The cancel has its own id, c1, yet its effect is reported as a status of the turn t2.
    ASSERT_TRUE(relay_.wait_until([&] { return has_status("cancelling"); }, 20s));
    // Either ending is accepted for a cancelled turn. What matters is that it ends at all while
    // the model stays silent.
    ASSERT_TRUE(relay_.wait_until(
        [&] { return !of_t2("turn.complete").empty() || !of_t2("turn.error").empty(); }, 30s))
        << [&] {
               std::string all;
               for (const auto& each : answers(phone_, "t2"))
                   all += each.dump() + "\n";
               return all;
           }();

    for (const auto& text : relay_.received()) {
        // These turns replaced the payload that held the marker, so the prompt and the reply text
        // are searched for instead.
        EXPECT_EQ(text.find("Phone answer"), std::string::npos) << text;
        EXPECT_EQ(text.find("Summarise the plan"), std::string::npos) << text;
    }
}

TEST_F(PhoneRelay, APhoneApprovesTheToolCallOfItsTurn) {
    const std::string agent = create_phone_agent("guided");
    ASSERT_FALSE(agent.empty());
    // The first reply asks for a tool call and the second follows its result, so the closing text
    // can appear only once the call has been settled.
    provider().set_replies(
        "fake-chat",
        {tool_step({tool_call("call_plan", "todo_write",
                              {{"todos", Json::array({{{"content", "Check the build"},
                                                       {"status", "in_progress"}}})}})}),
         text_reply("Planned it.")});
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(open_session(phone_, "session-1"));

    Json turn = inner_request("turn.create", "t1");
    turn["payload"] = {
        {"botId", agent}, {"prompt", "Plan the build check"}, {"freshConversation", true}};
    relay_.push(testing::relay_frame({phone_.box(turn)}));
    const auto of_type = [&](const std::string& type) {
        std::vector<Json> found;
        // Looks through all boxes sent to the phone, not just those labelled t1, because the
        // approval request may come under another id.
        for (const auto& each : opened(phone_)) {
            if (each.value("type", "") == type)
                found.push_back(each);
        }
        return found;
    };
    const auto everything = [&] {
        std::string all;
        for (const auto& each : opened(phone_))
            all += each.dump() + "\n";
        return all;
    };
    ASSERT_TRUE(relay_.wait_until([&] { return !of_type("permission.request").empty(); }, 60s))
        << everything();
    const Json asked = of_type("permission.request").front();
    // The approval has an id of its own in the payload, different in role from the envelope's; the
    // decision must hand back exactly this one.
    const std::string approval = asked["payload"].value("requestId", "");
    ASSERT_FALSE(approval.empty()) << asked.dump();
    // The turn must still be open here, or the tool call would have gone ahead without waiting for
    // the phone.
    EXPECT_TRUE(of_type("turn.complete").empty());

    Json resolve = inner_request("permission.resolve", "p1");
    resolve["payload"] = {{"requestId", approval}, {"decision", "allow"}};
    relay_.push(testing::relay_frame({phone_.box(resolve)}));
    ASSERT_TRUE(relay_.wait_until([&] { return !of_type("turn.complete").empty(); }, 60s))
        << everything();
    EXPECT_NE(of_type("turn.complete").front().dump().find("Planned it."), std::string::npos)
        << everything();
    const Json plan =
        chat().sql("SELECT tool_calls FROM messages WHERE tool_calls LIKE '%todo_write%'");
    ASSERT_EQ(plan.size(), 1U) << plan;
    // A completed turn does not prove that the tool worked, since the scripted text follows either
    // way. The stored call is therefore searched for an error flag.
    EXPECT_EQ(plan[0]["tool_calls"].get<std::string>().find("\"isError\":true"), std::string::npos)
        << "the approved call ran: " << plan[0];
}

TEST_F(PhoneRelay, APhoneRevokedInTheWindowIsRefused) {
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(open_session(phone_, "session-1"));
    // The second phone is the control: its answers later prove that the desktop is still listening
    // while the first phone gets silence.
    ASSERT_TRUE(open_session(other_, "session-2"));
    relay_.push(testing::relay_frame({phone_.box(inner_request("agent.list", "r1"))}));
    ASSERT_TRUE(wait_for_answer(phone_, "r1"));

    ASSERT_TRUE(session().wait_until(
        "(() => { const b = [...document.querySelectorAll('.paired-phones "
        "li[data-device-id=\"phone-1\"] button')]"
        ".find((each) => each.innerText === 'Revoke phone access'); b?.click(); return !!b; })()",
        20s));
    ASSERT_TRUE(
        session().wait_until("document.querySelector('.paired-phones "
                             "li[data-device-id=\"phone-1\"]')?.dataset.status === 'revoked'",
                             20s));
    // The relay may reconnect with the new phone list; the other phone starts again then.
    ASSERT_TRUE(relay_.wait_until([&] { return relay_.open_connections() > 0; }, 20s));
    // A frame pushed during a reconnect may be lost, so the probe is sent again every 2 seconds
    // for up to 20. The box uses the session opened before the revocation, with no new hello.
    ASSERT_TRUE(testing::eventually(
        [&] {
            // The id is the same on every try, so a late answer to an earlier probe must be
            // counted before the next push.
            const auto count = answers(other_, "probe").size();
            relay_.push(testing::relay_frame({other_.box(inner_request("agent.list", "probe"))}));
            return relay_.wait_until([&] { return answers(other_, "probe").size() > count; }, 2s);
        },
        20s));

    const auto boxes = sent("secure.box", "phone-1").size();
    relay_.push(testing::relay_frame({phone_.box(inner_request("agent.list", "r2"))}));
    relay_.push(testing::relay_frame({other_.box(inner_request("agent.list", "r3"))}));
    // The box from the revoked phone was pushed first, so once r3 is answered the desktop has had
    // its chance to answer r2.
    ASSERT_TRUE(wait_for_answer(other_, "r3"));
    EXPECT_EQ(sent("secure.box", "phone-1").size(), boxes) << "the revoked phone gets no answer";

    // Nor a new session; the other phone is not cut off by its hello.
    const int connections = relay_.connections();
    relay_.push(testing::relay_frame({phone_.hello("session-3")}));
    relay_.push(testing::relay_frame({other_.box(inner_request("agent.list", "r4"))}));
    ASSERT_TRUE(wait_for_answer(other_, "r4"));
    EXPECT_EQ(relay_.connections(), connections);
    // The one ready is from session-1 at the start; the hello for session-3 added none.
    EXPECT_EQ(sent("secure.ready", "phone-1").size(), 1u);
}

} // namespace
} // namespace tarn::e2e
