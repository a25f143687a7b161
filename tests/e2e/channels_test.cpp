// Chat channels in the real window: a Telegram bot (the loopback fake Bot API) or a Discord bot
// (the loopback fake gateway and REST API) is connected through the remote route wizard (in
// Settings, or inside the agent dialog with a sender group made there) with its token kept in the
// keychain, and the route names the sender group it allows; an agent made on the agents screen is
// bound to the route, a message written in the chat is answered there and stays listed in Settings
// after a restart (a stopped agent's chat is told what to do), and a chat turn's approval is
// answered from the chat, also after a restart, or on the conversation's card in the window; a
// prompt task made on the task screen delivers its scheduled run's answer once to a route and the
// Inbox, and stays quiet once paused; a reminder's
// message reaches its route once, and a text the chat refuses shows why in the Inbox; a sender
// group an agent uses cannot be deleted in Settings, and an agent whose group went anyway comes
// back admitting nobody; an agent that protects its input asks the model with the chat message
// redacted; a provider's refusal reaches the chat in plain words; a chat turn a restart cuts off
// is answered with a request to send it again; Settings takes a group's senders as ids on a
// platform and says which lines are none, and a route its groups leave closed to all says so.
#include <chrono>
#include <string>

#include <algorithm>
#include <functional>
#include <thread>

#include "chat_app_test.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_telegram.hpp"
#include "scripted_tool_turns.hpp"
#include "support/eventually.hpp"
#include "support/privacy_model.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;

// The route wizard's check boxes beside the form helpers; React reads their state through a click.
constexpr const char* kChannelHelpers = R"JS(
    window.__channels = {
      ...window.__forms,
      check(label) {
        const box = [...document.querySelectorAll('.route-wizard label')]
          .find((l) => l.innerText.trim() === label)?.querySelector('input[type=checkbox]');
        if (!box) return false;
        if (!box.checked) box.click();
        return box.checked;
      },
    };
)JS";

constexpr std::int64_t kChatId = 777001;

// The sender of the prompts to kChatId.
const testing::TelegramSender kAna{.id = 42, .first_name = "Ana"};

// What the wizard and the agents screen show for one platform's route to kChatId.
struct RoutePlatform {
    std::string label;
    std::string token;
    std::string bot_name;
};

class ChannelsFlow : public ChatAppTest {
protected:
    void helpers() {
        evaluate(kFormHelpers);
        evaluate(kChannelHelpers);
    }

    void click(std::string_view scope, std::string_view label) {
        chat().wait_for(fmt::format("window.__channels.click({}, {})", to_json_text(Json(scope)),
                                    to_json_text(Json(label))));
    }

    void type(std::string_view name, std::string_view value) {
        chat().wait_for(fmt::format("window.__channels.type({}, {})", to_json_text(Json(name)),
                                    to_json_text(Json(value))));
    }

    void wait_for_heading(std::string_view scope, std::string_view heading) {
        chat().wait_for(fmt::format("document.querySelector({})?.textContent === {}",
                                    to_json_text(Json(std::string(scope))),
                                    to_json_text(Json(heading))));
    }

    // A new WhatsApp connection named "Phone", made in the route wizard by the button its steps name.
    void create_whatsapp_connection() {
        helpers();
        click(".main-header", "Settings");
        click(".remote-routes", "New Remote Route");
        click(".route-wizard", "WhatsApp");
        click(".route-wizard", "Continue");
        wait_for_heading(".route-wizard h4", "Choose or connect an account");
        // The first set-up step names the button that starts the pairing.
        chat().wait_for("window.__channels.text('.route-wizard__steps li') === "
                        "'Click Show QR Code below'");
        type("connection-name", "Phone");
        click(".route-wizard", "Show QR Code");
    }

    RoutePlatform telegram() const { return {"Telegram", telegram_.token(), "fake_bot"}; }
    RoutePlatform discord() const { return {"Discord", discord_.token(), "FakeBot"}; }

    // Adds a route to kChatId through the wizard, connecting a new bot there; answers the
    // connection id.
    std::string connect_route(const std::function<void()>& access = {}) {
        return connect_route(telegram(), access);
    }
    std::string connect_route(const RoutePlatform& platform,
                              const std::function<void()>& access = {}) {
        click(".main-header", "Settings");
        click(".remote-routes", "New Remote Route");
        click(".route-wizard", platform.label);
        click(".route-wizard", "Continue");
        wait_for_heading(".route-wizard h4", "Choose or connect an account");
        type("connection-name", "Team Bot");
        type("connection-token", platform.token);
        click(".route-wizard", "Create new");
        chat().wait_for(fmt::format("window.__channels.text('.route-wizard__status') === {}",
                                    to_json_text(Json("Connected as @" + platform.bot_name))));
        // Once connected, the token is in the keychain and no longer on screen.
        chat().wait_for(
            "(document.querySelector('[name=\"connection-token\"]')?.value ?? '') === ''");
        click(".route-wizard", "Continue");
        type("route-address", std::to_string(kChatId));
        click(".route-wizard", "Continue");
        wait_for_heading(".route-wizard h4", "Choose who can use it");
        if (access) {
            access();
        }
        click(".route-wizard", "Continue");
        chat().wait_for(
            fmt::format("document.querySelector('[name=\"route-name\"]')?.value === {}",
                        to_json_text(Json(fmt::format("{} {}", platform.label, kChatId)))));
        click(".route-wizard", "Create route");
        chat().wait_for("window.__channels.text('.remote-routes__uses') === 'Uses Team Bot'");
        const Json channels = chat().sql("SELECT id FROM channels");
        return channels.size() == 1 ? channels[0]["id"].get<std::string>() : std::string();
    }

    // Makes an agent on a route with the fake model; `approval` names its approval choice,
    // `reach` chooses the route (by default the saved one to kChatId) and `environment` sets more
    // of the environment step.
    void create_bound_agent(std::string_view approval, const std::function<void()>& reach = {},
                            const std::string& platform_label = "Telegram",
                            const std::function<void()>& environment = {}) {
        // The provider lists the model the agent is given.
        provider().set_model_list({"fake-chat"});
        click(".main-header", "Agents");
        click("[data-screen=\"agents\"]", "Create your first agent");
        if (reach) {
            reach();
        } else {
            click(".agent-dialog", fmt::format("{} {}", platform_label, kChatId));
        }
        click(".agent-dialog", "Continue");
        wait_for_heading(".agent-dialog h3", "Model");
        // The only provider is chosen already.
        chat().wait_for("document.querySelector('[name=\"agent-provider\"]')?.value === "
                        "'fake-provider'");
        // The model is picked from the provider's list, not typed.
        EXPECT_EQ(evaluate("return document.querySelector('.agent-dialog [name=\"agent-model\"]')"),
                  Json());
        click(".agent-dialog .model-picker", "fake-chat");
        chat().wait_for("document.querySelector('.agent-dialog .model-picker-item.selected')"
                        "?.textContent === 'fake-chat'");
        click(".agent-dialog", "Continue");
        wait_for_heading(".agent-dialog h3", "Environment");
        click(".agent-dialog", "Private workspace");
        click(".agent-dialog", "Host");
        if (environment) {
            environment();
        }
        click(".agent-dialog", "Continue");
        type("agent-name", "Chat Scout");
        click(".agent-dialog", approval);
        click(".agent-dialog", "Continue");
        wait_for_heading(".agent-dialog h3", "Summary");
        EXPECT_TRUE(evaluate("return window.__channels.text('.agent-summary')")
                        .get<std::string>()
                        .find("Model\nfake-chat") != std::string::npos);
        click(".agent-dialog", "Create Agent");
        chat().wait_for(fmt::format("[...document.querySelectorAll('.agent-row__status')]"
                                    ".some((status) => status.textContent === {})",
                                    to_json_text(Json("Ready on " + platform_label))));
    }

    // In the route wizard, makes the sender group "Release Team" of Ana (42) on the one channel
    // and restricts the route to it.
    void restrict_to_release_team() {
        const Json channels = chat().sql("SELECT id FROM channels");
        ASSERT_EQ(channels.size(), 1U) << channels;
        const std::string id = channels[0]["id"];
        type("sender-group-name", "Release Team");
        chat().wait_for(fmt::format("window.__channels.typeText('sender-group-senders', {})",
                                    to_json_text(Json(fmt::format("telegram:{}:42 Ana", id)))));
        click(".sender-groups", "New sender group");
        click(".route-wizard", "Restrict access");
        chat().wait_for("window.__channels.check('Release Team')");
    }

    // An agent that asks first, bound to the route, and Ana's prompt there whose turn plans the
    // build check with a tool call; returns once the chat is asked about the call.
    void ana_asks_for_the_build_check() {
        create_bound_agent("Ask first");
        plan_the_build_check_with_a_tool_call();
        telegram_.push_message(kChatId, kAna, "Plan the build check");
        ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    }

    // The model's next turn writes the plan of a build check into the agent's workspace, a call
    // a chat answer may allow, then answers "Planned it.".
    void plan_the_build_check_with_a_tool_call() {
        provider().set_replies(
            "fake-chat",
            {tool_step({tool_call("call_plan", "write_file",
                                  {{"path", "build-check.md"}, {"content", "Check the build"}})}),
             text_reply("Planned it.")});
    }

    // On the task screen, the plain reminder "Walk reminder" every morning, with the route to
    // kChatId as an extra destination.
    void save_walk_reminder_to_the_route() {
        click(".main-header", "Tasks");
        click(".tasks-screen__header", "New task");
        type("task-name", "Walk reminder");
        click(".task-editor", "Send a reminder");
        type("task-message", "Take a walk");
        save_every_morning_to_the_route();
    }

    // From the task editor's first step, filled in: runs every morning, with the route to
    // kChatId as an extra destination, and saved.
    void save_every_morning_to_the_route() {
        click(".task-editor", "Continue");
        click(".task-editor", "Every morning");
        click(".task-editor", "Continue");
        wait_for_heading(".task-editor h2", "Where do results go?");
        click(".task-editor", "Add chat app");
        chat().wait_for("document.querySelector('[name=\"task-route\"]')?.value !== ''");
        click(".task-editor", "Save");
        chat().wait_for(
            "window.__channels.text('.tasks-screen__notice')?.startsWith('Task saved') === true");
    }

    // Every saved task is due a minute ago, and the scheduler is woken.
    void run_the_scheduled_tasks_now() {
        chat().execute("UPDATE scheduled_jobs SET next_run_at = "
                       "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 minute')");
        ASSERT_TRUE(invoke("scheduled_jobs_refresh").ok);
    }

    // The rows of `query` once there are any (none after 10 seconds).
    Json rows_once_there(const std::string& query) {
        Json rows;
        for (int tries = 0; tries < 100 && rows.empty(); ++tries) {
            rows = chat().sql(query);
            if (rows.empty()) {
                std::this_thread::sleep_for(100ms);
            }
        }
        return rows;
    }

    // The one task run once it finished (all runs when there is not exactly one).
    Json finished_run() {
        Json runs;
        for (int tries = 0; tries < 100; ++tries) {
            runs = chat().sql("SELECT status, origin_kind, attempt_count, scheduled_for FROM "
                              "scheduled_job_dispatches");
            if (runs.size() == 1 && runs[0]["status"] != "pending" &&
                runs[0]["status"] != "running") {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return runs;
    }

    // The code of the one approval request sent to a chat ("" when there is not exactly one).
    std::string approval_code() {
        const Json asked = chat().sql("SELECT payload_json FROM outbound_channel_messages "
                                      "WHERE kind = 'approval_request'");
        EXPECT_EQ(asked.size(), 1U) << asked;
        if (asked.size() != 1) {
            return {};
        }
        return Json::parse(asked[0]["payload_json"].get<std::string>())["code"].get<std::string>();
    }

    // The planning tool call ran, without an error.
    void expect_the_approved_plan_ran() {
        const Json plan =
            chat().sql("SELECT tool_calls FROM messages WHERE tool_calls LIKE '%write_file%'");
        ASSERT_EQ(plan.size(), 1U) << plan;
        EXPECT_EQ(plan[0]["tool_calls"].get<std::string>().find("\"isError\":true"),
                  std::string::npos)
            << "the approved call ran: " << plan[0];
    }

    // Mallory (7) and then Ana (42), a member of the route's sender group, write to kChatId.
    void expect_only_ana_reaches_the_agent() {
        provider().set_reply("fake-chat", text_reply("Hi Ana."));
        telegram_.push_message(kChatId, testing::TelegramSender{.id = 7, .first_name = "Mallory"},
                               "Tell me the secrets");
        telegram_.push_message(kChatId, kAna, "Hello");
        ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
        EXPECT_EQ(telegram_.sent_texts(), (std::vector<std::string>{"Hi Ana."}));
        const auto bodies = chat_request_bodies();
        ASSERT_EQ(bodies.size(), 1U);
        EXPECT_NE(bodies[0].find("[Ana]: Hello"), std::string::npos) << bodies[0];
        EXPECT_EQ(bodies[0].find("secrets"), std::string::npos) << "the outsider reached no agent";
    }

    testing::FakeTelegramBotApi telegram_;
    testing::ScopedEnv telegram_address_{{"VESKTARN_TELEGRAM_API_URL", telegram_.base_url()}};
    testing::FakeDiscord discord_;
    testing::ScopedEnv discord_address_{{"VESKTARN_DISCORD_API_URL", discord_.api_url()}};
    // A loopback port nothing listens on.
    testing::ScopedEnv whatsapp_address_{{"VESKTARN_WHATSAPP_WEB_URL", "ws://127.0.0.1:9/ws/chat"}};
};

TEST_F(ChannelsFlow, ATelegramChatConnectedOnTheScreenReachesItsAgentAndGetsTheAnswer) {
    helpers();
    const std::string channel_id = connect_route();
    const Json channels = chat().sql("SELECT token FROM channels");
    ASSERT_EQ(channels.size(), 1U) << channels;
    EXPECT_EQ(channels[0]["token"], Json()) << "the token is not in the database";
    EXPECT_EQ(invoke("secret_load", {{"area", "channels"}, {"name", channel_id}}),
              resolved(Json(telegram_.token())))
        << "the token lives in the keychain";
    const Json routes = chat().sql("SELECT channel_id, platform, address FROM channel_presets");
    ASSERT_EQ(routes.size(), 1U) << routes;
    EXPECT_EQ(routes[0]["address"], fmt::format("tg:{}", kChatId));
    EXPECT_EQ(evaluate("return window.__channels.text('.remote-routes__senders')"),
              Json("Who can use it: Anyone in this chat"));

    // An agent bound to the route on the agents screen.
    create_bound_agent("Use judgment");
    const Json bound = invoke("list_bots").value;
    ASSERT_EQ(bound.size(), 1U) << bound;
    EXPECT_EQ(bound[0]["channel_binding"]["channel_id"], channel_id);
    EXPECT_EQ(bound[0]["channel_binding"]["chat_id"], fmt::format("tg:{}", kChatId));

    // A message in the chat runs the agent's turn; its answer comes back through the outbox.
    testing::ScriptedReply answer;
    answer.text_deltas = {"Hello Ana, ", "the build is green."};
    provider().set_reply("fake-chat", answer);
    telegram_.push_message(kChatId, kAna, "How is the build?");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    const auto sent = telegram_.calls("sendMessage");
    EXPECT_EQ(sent[0].body["chat_id"], std::to_string(kChatId)) << sent[0].body;
    EXPECT_EQ(sent[0].body["text"], "Hello Ana, the build is green.");
    EXPECT_FALSE(telegram_.calls("sendChatAction").empty()) << "the chat saw the agent typing";

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("[Ana]: How is the build?"), std::string::npos) << bodies[0];
    const Json outbox = chat().sql("SELECT status FROM outbound_channel_messages");
    ASSERT_EQ(outbox.size(), 1U) << outbox;

    // The settings show the message that came in, also after a restart.
    click(".main-header", "Settings");
    chat().wait_for("window.__channels.text('.remote-routes__inbound')?.includes('How is the "
                    "build?') === true");
    restart();
    chat().wait_for_main_screen();
    helpers();
    click(".main-header", "Settings");
    chat().wait_for("window.__channels.text('.remote-routes__inbound .remote-routes__prompt') === "
                    "'How is the build?'");
    EXPECT_EQ(evaluate("return document.querySelector('.remote-routes__inbound "
                       ".remote-routes__sender').innerText"),
              "Ana");
}

TEST_F(ChannelsFlow, AnAgentThatProtectsItsInputAsksTheModelWithTheChatMessageRedacted) {
    testing::install_privacy_model_in_home(session().desktop().home());
    helpers();
    ASSERT_FALSE(connect_route().empty());
    create_bound_agent("Use judgment", {}, "Telegram", [&] {
        // The switch is usable once the dialog has seen the model installed.
        chat().wait_for("(() => { const input = document.querySelector("
                        "'input[name=\"agent-data-protection\"]');"
                        " if (!input || input.disabled) return false;"
                        " if (!input.checked) input.click(); return input.checked; })()");
    });
    const Json bound = invoke("list_bots").value;
    ASSERT_EQ(bound.size(), 1U) << bound;
    EXPECT_EQ(bound[0]["data_protection_enabled"], true) << bound[0];

    provider().set_reply("fake-chat", text_reply("Noted."));
    telegram_.push_message(kChatId, testing::TelegramSender{.id = 42, .first_name = "Ana"},
                           "Call Alice at alice@example.com, the key is sk-live");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    EXPECT_EQ(telegram_.sent_texts(), (std::vector<std::string>{"Noted."}));

    const std::string redacted = "Call [redacted: private person] at [redacted: private email], "
                                 "the key is [redacted: secret]";
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("[Ana]: " + redacted), std::string::npos) << bodies[0];
    for (const std::string_view secret : {"Alice", "alice@example.com", "sk-live"}) {
        EXPECT_EQ(bodies[0].find(secret), std::string::npos) << secret;
    }
    // The transcript's parts follow the stored question, sender included.
    const Json stored = chat().sql(
        "SELECT content, json_extract(metadata, '$.dataProtection.spanCount') AS spans, "
        "json_extract(metadata, '$.dataProtection.displayParts[0].text') AS lead FROM messages "
        "WHERE role = 'user'");
    ASSERT_EQ(stored.size(), 1U) << stored;
    EXPECT_EQ(stored[0]["content"], "[Ana]: " + redacted);
    EXPECT_EQ(stored[0]["spans"], 3);
    EXPECT_EQ(stored[0]["lead"], "[Ana]: Call ");
}

TEST_F(ChannelsFlow, ARefusedTokenInTheWizardKeepsNoConnectionAndSaysWhatToDo) {
    helpers();
    click(".main-header", "Settings");
    click(".remote-routes", "New Remote Route");
    click(".route-wizard", "Telegram");
    click(".route-wizard", "Continue");
    wait_for_heading(".route-wizard h4", "Choose or connect an account");
    type("connection-token", "1:wrong");
    click(".route-wizard", "Create new");
    chat().wait_for("window.__channels.text('.route-wizard__error p') === 'Unauthorized'");
    EXPECT_EQ(evaluate("return window.__channels.text('.route-wizard__error p + p')"),
              Json("Check the bot token and try again. The connection was not saved."));
    EXPECT_EQ(chat().sql("SELECT id FROM channels"), Json::array());
    EXPECT_EQ(invoke("list_channels").value, Json::array());

    type("connection-token", telegram_.token());
    click(".route-wizard", "Create new");
    chat().wait_for("window.__channels.text('.route-wizard__status') === 'Connected as @fake_bot'");
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM channels"), Json::parse(R"([{"n":1}])"));
}

TEST_F(ChannelsFlow, AWhatsAppConnectionMadeInTheWizardWaitsForItsQrScanWithItsKeysStored) {
    create_whatsapp_connection();
    // The sidecar cannot reach WhatsApp here: no QR code comes, and no error either.
    chat().wait_for("window.__channels.text('.route-wizard__status') === 'Waiting for QR scan.'");
    const Json live = invoke("list_channels").value;
    ASSERT_EQ(live.size(), 1U) << live;
    EXPECT_EQ(live[0]["platform"], "whatsapp");
    EXPECT_EQ(live[0]["connected"], false);
    EXPECT_EQ(live[0]["error"], nullptr);
    // The new device's credentials are in the application's database, not in a file of the
    // sidecar's.
    EXPECT_TRUE(testing::eventually([&] {
        return chat().sql("SELECT COUNT(*) AS n FROM whatsapp_session_snapshots") ==
               Json::parse(R"([{"n":1}])");
    }));
}

TEST_F(ChannelsFlow, AWhatsAppConnectionThatGetsNoQrCodeStopsWaitingAndSaysWhy) {
    create_whatsapp_connection();
    chat().wait_for("window.__channels.text('.route-wizard__status') === 'Waiting for QR scan.'");
    // A minute without a QR code ends the wait, saying what to do.
    const auto told = session().wait_until(
        "window.__channels.text('.route-wizard__status') === 'WhatsApp sent no QR code within 60 "
        "seconds. Check the internet connection and try again.'",
        120s);
    ASSERT_TRUE(told) << told.error();
    chat().wait_for("[...document.querySelectorAll('.route-wizard__connection button')]"
                    ".some((button) => button.textContent === 'Connect')");
    const Json live = invoke("list_channels").value;
    ASSERT_EQ(live.size(), 1U) << live;
    EXPECT_EQ(live[0]["error"], "WhatsApp sent no QR code within 60 seconds. Check the internet "
                                "connection and try again.");
}

TEST_F(ChannelsFlow, AToolCallOfAChatTurnWaitsForApproveTypedInTheChat) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    // The chat is asked first, and nothing more happens until the sender answers.
    ASSERT_NO_FATAL_FAILURE(ana_asks_for_the_build_check());
    const std::string question = telegram_.sent_texts().at(0);
    EXPECT_NE(question.find("/approve"), std::string::npos) << question;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(telegram_.sent_texts().size(), 1U);

    telegram_.push_message(kChatId, kAna, "/approve");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 3, 60s));
    const auto texts = telegram_.sent_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Approved. Finishing it now."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Planned it."), texts.end());
    expect_the_approved_plan_ran();
}

// Someone else in the chat cannot tell a live code from a wrong one, nor a waiting approval from
// none, and gets a few answers a minute at most; a stranger writing in a chat no agent takes
// hears nothing.
TEST_F(ChannelsFlow, ApprovalAnswersFromOthersTellNothingAndAreFew) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    const testing::TelegramSender mallory{.id = 7, .first_name = "Mallory"};
    ASSERT_NO_FATAL_FAILURE(ana_asks_for_the_build_check());
    const std::string code = approval_code();
    ASSERT_FALSE(code.empty());

    telegram_.push_message(kChatId, mallory, "/deny " + code);
    telegram_.push_message(kChatId, mallory, "/deny ZZZZ");
    telegram_.push_message(kChatId, mallory, "/approve");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 4, 60s));
    const auto answered = telegram_.sent_texts();
    EXPECT_EQ(
        std::vector<std::string>(answered.begin() + 1, answered.end()),
        (std::vector<std::string>{"I couldn't find a pending approval with code " + code + ".",
                                  "I couldn't find a pending approval with code ZZZZ.",
                                  "There is nothing waiting for approval right now."}));

    constexpr std::int64_t kStrangersChat = 777999;
    for (int i = 0; i < 200; ++i) {
        telegram_.push_message(kStrangersChat, mallory, "/deny");
        telegram_.push_message(kChatId, mallory, fmt::format("/deny Y{:03}", i));
    }
    telegram_.push_message(kChatId, kAna, "/approve");
    // Seven more guesses are answered in the minute, then Ana's answer and the agent's reply.
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 13, 60s));
    std::this_thread::sleep_for(1s);
    const auto texts = telegram_.sent_texts();
    std::vector<std::string> later(texts.begin() + 4, texts.end());
    std::vector<std::string> expected = {"Approved. Finishing it now.", "Planned it."};
    for (int i = 0; i < 7; ++i) {
        expected.push_back(fmt::format("I couldn't find a pending approval with code Y{:03}.", i));
    }
    std::ranges::sort(later);
    std::ranges::sort(expected);
    EXPECT_EQ(later, expected);
    for (const auto& call : telegram_.calls("sendMessage")) {
        EXPECT_EQ(call.body["chat_id"], std::to_string(kChatId))
            << "the strangers' chat hears nothing";
    }
}

TEST_F(ChannelsFlow, AChatTurnsApprovalIsAnsweredOnItsConversationInTheWindow) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    ASSERT_NO_FATAL_FAILURE(ana_asks_for_the_build_check());
    const std::string code = approval_code();
    ASSERT_FALSE(code.empty());
    EXPECT_NE(telegram_.sent_texts().at(0).find(fmt::format("Approval code: `{}`.", code)),
              std::string::npos)
        << "the chat names the code the window shows: " << telegram_.sent_texts().at(0);

    // The agents screen leads to the conversation, whose own card shows who asked where.
    click("[data-screen=\"agents\"]", "Review approval");
    chat().wait_for(fmt::format(
        "document.querySelector('.agent-turn-approval')?.innerText.includes({}) === true",
        to_json_text(Json(fmt::format("Ana asked in tg:{} · code {}", kChatId, code)))));
    click(".agent-turn-approval", "Allow Once");

    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 2, 60s));
    EXPECT_EQ(telegram_.sent_texts().at(1), "Planned it.")
        << "the window's answer is no chat command, so the chat hears only the agent's reply";
    chat().wait_for("document.querySelector('.agent-turn-approval') === null");
    expect_the_approved_plan_ran();

    // Ana answers the code on her phone afterwards, and hears that it was answered already.
    telegram_.push_message(kChatId, kAna, "/approve " + code);
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 3, 60s));
    EXPECT_EQ(telegram_.sent_texts().at(2),
              fmt::format("Approval {} was already answered: approved.", code));
}

// The chat's approval is kept while it waits: the turn ends with the app, and after the restart
// the same code answers it, the prompt runs again and its call goes through without a second ask.
TEST_F(ChannelsFlow, AnApprovalWaitingInTheChatOutlivesARestartAndItsAnswerRunsThePrompt) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    ASSERT_NO_FATAL_FAILURE(ana_asks_for_the_build_check());
    const std::string code = approval_code();
    ASSERT_FALSE(code.empty());

    restart();
    chat().wait_for_main_screen();
    helpers();
    click(".main-header", "Agents");
    chat().wait_for("[...document.querySelectorAll('.agent-row__status')]"
                    ".some((status) => status.textContent === 'Needs approval')");

    plan_the_build_check_with_a_tool_call();
    telegram_.push_message(kChatId, kAna, "/approve " + code);
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 3, 60s));
    const auto texts = telegram_.sent_texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()),
              (std::vector<std::string>{"Approved. Finishing it now.", "Planned it."}));
    EXPECT_EQ(approval_code(), code) << "the chat was asked once";
    const Json plans = chat().sql(
        "SELECT tool_calls FROM messages WHERE tool_calls LIKE '%write_file%' "
        "AND tool_calls NOT LIKE '%\"isError\":true%'");
    EXPECT_FALSE(plans.empty()) << "the approved call ran";
    EXPECT_EQ(chat().sql("SELECT key FROM settings WHERE key LIKE 'kept_chat_approval:%'"),
              Json::array())
        << "nothing is kept once answered";
}

// A restart while the model is still answering a chat's message: afterwards the chat is asked
// to send it again, once, and the agent's row says what happened.
TEST_F(ChannelsFlow, AChatTurnCutOffByARestartAsksTheChatToSendItAgainAndTheRowSaysSo) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    create_bound_agent("Use judgment");
    testing::ScriptedReply stalled;
    stalled.text_deltas = {"Let me check"};
    stalled.stall_after_events = 1;
    provider().set_reply("fake-chat", stalled);
    telegram_.push_message(kChatId, kAna, "How is the build?");
    ASSERT_TRUE(testing::eventually([&] { return chat_request_bodies().size() == 1; }, 60s));
    ASSERT_FALSE(chat().sql("SELECT key FROM settings WHERE key LIKE 'running_chat_turn:%'").empty())
        << "the running turn is kept";

    restart();
    chat().wait_for_main_screen();
    helpers();
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    EXPECT_EQ(telegram_.sent_texts(),
              (std::vector<std::string>{
                  "The app restarted before I could answer your last message. Please send it "
                  "again."}));
    click(".main-header", "Agents");
    chat().wait_for("window.__channels.text('.agent-row__notice') === 'A reply was cut off by a "
                    "restart. The chat was asked to send its message again.'");
    EXPECT_EQ(chat().sql("SELECT key FROM settings WHERE key LIKE 'running_chat_turn:%'"),
              Json::array())
        << "the chat is told once";
    EXPECT_FALSE(chat().sql("SELECT id FROM messages WHERE role = 'assistant' AND content = "
                            "'The app restarted before I could answer your last message. Please "
                            "send it again.'")
                     .empty())
        << "the window's conversation shows the notice too";
}

// A key the provider refuses: the chat reads what failed and what to do, never the provider's
// JSON, and the agent's row says the last reply failed until a reply goes through.
TEST_F(ChannelsFlow, AKeyTheProviderRefusesReachesTheChatInPlainWordsAndMarksTheAgentsRow) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    create_bound_agent("Use judgment");
    testing::ScriptedReply refused;
    refused.status = 401;
    refused.error_body = R"({"error": {"message": "Incorrect API key provided: sk-bad", )"
                         R"("type": "invalid_request_error"}})";
    provider().set_reply("fake-chat", refused);
    telegram_.push_message(kChatId, kAna, "How is the build?");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    const std::string sent = telegram_.sent_texts().at(0);
    const std::string plain = "The provider did not accept the API key. Check the key in "
                              "Settings → Providers, then send the message again.";
    EXPECT_NE(sent.find(plain), std::string::npos) << sent;
    EXPECT_EQ(sent.find("invalid_request_error"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("401"), std::string::npos) << sent;

    // The agents screen is still open from making the agent.
    chat().wait_for(fmt::format("window.__channels.text('.agent-row__notice') === {}",
                                to_json_text(Json("The last reply failed: " + plain))));

    provider().set_reply("fake-chat", text_reply("The build is green."));
    telegram_.push_message(kChatId, kAna, "And now?");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 2, 60s));
    chat().wait_for("document.querySelector('.agent-row__notice') === null");
}

// A stopped agent takes no prompt, and the chat is told how to reach it; once started, it answers.
TEST_F(ChannelsFlow, AMessageToAStoppedAgentIsAnsweredWithWhatToDoAndAnsweredOnceStarted) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    create_bound_agent("Use judgment");
    click("[data-screen=\"agents\"]", "Stop");
    chat().wait_for("[...document.querySelectorAll('.agent-row__status')]"
                    ".some((status) => status.textContent === 'Stopped')");

    telegram_.push_message(kChatId, kAna, "Are you there?");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    EXPECT_EQ(telegram_.sent_texts(),
              (std::vector<std::string>{"Start this agent from Agents before chatting with it."}));
    EXPECT_TRUE(chat_request_bodies().empty()) << "no turn ran";

    click("[data-screen=\"agents\"]", "Start");
    chat().wait_for(fmt::format("[...document.querySelectorAll('.agent-row__status')]"
                                ".some((status) => status.textContent === {})",
                                to_json_text(Json("Ready on Telegram"))));
    provider().set_reply("fake-chat", text_reply("Here now."));
    telegram_.push_message(kChatId, kAna, "Are you there?");
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 2, 60s));
    EXPECT_EQ(telegram_.sent_texts().at(1), "Here now.");
}

TEST_F(ChannelsFlow, ARouteForASenderGroupIgnoresEveryoneElseInTheChat) {
    helpers();
    // The group is made beside the wizard, once the connection it names exists.
    ASSERT_FALSE(connect_route([this] { restrict_to_release_team(); }).empty());
    const Json groups = chat().sql("SELECT sender_group_id FROM channel_preset_sender_groups");
    ASSERT_EQ(groups.size(), 1U) << groups;
    EXPECT_EQ(groups[0]["sender_group_id"], "release-team");
    // The route's card in Settings and its choice in the agent dialog name the group it allows.
    chat().wait_for(
        "window.__channels.text('.remote-routes__senders') === 'Who can use it: Release Team'");
    create_bound_agent("Use judgment", [this] {
        const std::string route = fmt::format("Telegram {}", kChatId);
        chat().wait_for(fmt::format(
            "[...document.querySelectorAll('.agent-dialog .agent-choice')].some((c) => "
            "c.querySelector('.agent-choice__label')?.textContent === {} && "
            "c.querySelector('.agent-choice__detail')?.textContent === "
            "'Who can use it: Release Team')",
            to_json_text(Json(route))));
        click(".agent-dialog", route);
    });

    expect_only_ana_reaches_the_agent();
}

TEST_F(ChannelsFlow, ASenderGroupInUseCannotBeDeletedAndItsAgentStaysClosedWithoutIt) {
    helpers();
    const std::string connection = connect_route([this] { restrict_to_release_team(); });
    ASSERT_FALSE(connection.empty());
    create_bound_agent("Use judgment");
    click(".main-header", "Settings");
    type("sender-group-name", "Spare");
    chat().wait_for("window.__channels.typeText('sender-group-senders', '9 Bo')");
    click(".sender-groups", "New sender group");
    chat().wait_for("document.querySelector('.sender-groups [data-group=\"spare\"]') !== null");

    // Each row sums up who it admits.
    const Json rows = evaluate(R"JS(
        const part = (group, name) => document.querySelector(
            `.sender-groups [data-group="${group}"] .sender-groups__${name}`)?.innerText ?? null;
        return [part('anyone', 'badge'), part('anyone', 'senders'), part('spare', 'count'),
                part('spare', 'senders')];
    )JS");
    EXPECT_EQ(rows, Json::parse(R"(["Built-in",
        "Any sender on the bound channel can message the agent. Default for open broadcasts.",
        "1 member · Telegram 1", "Bo"])"));

    // A group is edited in place, its senders shown as ids on their connection.
    click(".sender-groups [data-group=\"spare\"]", "Edit");
    chat().wait_for("window.__channels.text('.sender-groups [data-group=\"spare\"] "
                    "[name=\"sender-group-senders\"]') !== null");
    EXPECT_EQ(evaluate("return document.querySelector('.sender-groups [data-group=\"spare\"] "
                       "[name=\"sender-group-senders\"]').value"),
              "9 Bo");
    chat().wait_for("window.__channels.typeText('sender-group-senders', '9 Bo\\n10 Cy')");
    click(".sender-groups [data-group=\"spare\"]", "Save group");
    chat().wait_for("window.__channels.text('.sender-groups [data-group=\"spare\"] "
                    ".sender-groups__count') === '2 members · Telegram 2'");
    EXPECT_EQ(chat().sql("SELECT sender_identity, label FROM sender_group_members "
                         "WHERE group_id = 'spare' ORDER BY sender_identity"),
              (Json::array({{{"label", "Cy"}, {"sender_identity", "telegram:" + connection + ":10"}},
                            {{"label", "Bo"}, {"sender_identity", "telegram:" + connection + ":9"}}})));

    // The group the route and its agent use offers no delete, and says why.
    const Json used = evaluate(R"JS(
        const row = document.querySelector('.sender-groups [data-group="release-team"]');
        const button = [...row.querySelectorAll('button')].find((b) => b.innerText === 'Delete...');
        button.click();
        const used = row.querySelector('.sender-groups__used');
        return [button.innerText, button.disabled, button.title, used?.innerText, used?.title,
                document.querySelector('.sender-groups__confirm') !== null];
    )JS");
    EXPECT_EQ(used, Json::parse(R"(["Delete...", true, "Remove from agents first",
                                   "Used by 1 agent", "In use by Chat Scout", false])"))
        << "label, disabled, hint, use, its agents, asked to confirm";

    // An unused group goes only once the user confirms.
    click(".sender-groups [data-group=\"spare\"]", "Delete...");
    chat().wait_for("window.__channels.text('.sender-groups__confirm p') === "
                    "\"Spare will be removed. This can't be undone.\"");
    click(".sender-groups__confirm", "Cancel");
    chat().wait_for("document.querySelector('.sender-groups__confirm') === null");
    EXPECT_EQ(chat().sql("SELECT id FROM sender_groups WHERE id = 'spare'").size(), 1U);
    click(".sender-groups [data-group=\"spare\"]", "Delete...");
    click(".sender-groups__confirm", "Delete group");
    chat().wait_for("document.querySelector('.sender-groups [data-group=\"spare\"]') === null");
    EXPECT_EQ(chat().sql("SELECT id FROM sender_groups ORDER BY id"),
              Json::parse(R"([{"id":"anyone"},{"id":"release-team"}])"));

    // The group goes behind the window's back, as a sync from another device takes it with its
    // links; after a restart the agent comes back admitting nobody.
    for (const char* statement :
         {"DELETE FROM bot_binding_sender_groups WHERE sender_group_id = 'release-team'",
          "DELETE FROM channel_preset_sender_groups WHERE sender_group_id = 'release-team'",
          "DELETE FROM sender_group_members WHERE group_id = 'release-team'",
          "DELETE FROM sender_groups WHERE id = 'release-team'"}) {
        chat().execute(statement);
    }
    restart();
    chat().wait_for_main_screen();
    helpers();
    Json restored;
    for (int attempt = 0; attempt < 200 && restored.empty(); ++attempt) {
        std::this_thread::sleep_for(100ms);
        restored = invoke("list_bots").value;
    }
    ASSERT_EQ(restored.size(), 1U) << restored;
    EXPECT_EQ(restored[0]["channel_binding"]["sender_group_ids"], Json::array())
        << "an agent whose groups are gone admits nobody";
}

// Settings asks for a group's senders the way the route wizard does: ids on a platform, whose
// one connection is implied; a line that is no id is named before anything is saved. A route
// whose groups list nobody on its connection says that nobody can use it.
TEST_F(ChannelsFlow, SendersAreIdsOnAPlatformEverywhereAndARouteNobodyCanUseSaysSo) {
    helpers();
    const std::string connection = connect_route();
    ASSERT_FALSE(connection.empty());
    EXPECT_EQ(evaluate("return document.querySelector('.remote-routes__warning') === null"), true)
        << "a route open to the chat warns of nothing";

    type("sender-group-name", "Friends");
    chat().wait_for("window.__channels.choose('sender-group-platform', 'telegram')");
    chat().wait_for(R"(window.__channels.typeText('sender-group-senders', 'Ana\n42 Ana'))");
    chat().wait_for("window.__channels.text('.sender-groups .sender-group-form__error') === "
                    "'Line 1: \"Ana\" is not a Telegram user ID: digits only.'");
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.sender-groups button')]"
                       ".find((b) => b.innerText.trim() === 'New sender group').disabled"),
              true)
        << "a group with a wrong line is not saved";
    chat().wait_for("window.__channels.typeText('sender-group-senders', '42 Ana')");
    click(".sender-groups", "New sender group");
    chat().wait_for("window.__channels.text('.sender-groups [data-group=\"friends\"] "
                    ".sender-groups__count') !== null");
    EXPECT_EQ(chat().sql("SELECT sender_identity, label FROM sender_group_members "
                         "WHERE group_id = 'friends'"),
              (Json::array({{{"label", "Ana"},
                             {"sender_identity", "telegram:" + connection + ":42"}}})));
    EXPECT_EQ(evaluate("return document.querySelector('.sender-groups [data-group=\"friends\"]')"
                       ".innerText.startsWith('Friends 1 member · Telegram 1 Ana')"),
              true)
        << "the name and the members do not run together";

    // A group an earlier version kept from "42 Ana" as a whole identity, given to the route.
    for (const char* statement :
         {"INSERT INTO sender_groups (id, name, is_builtin) VALUES ('family', 'Family', 0)",
          "INSERT INTO sender_group_members (group_id, sender_identity, label) "
          "VALUES ('family', '42', 'Ana')",
          "DELETE FROM channel_preset_sender_groups",
          "INSERT INTO channel_preset_sender_groups (preset_id, sender_group_id) "
          "SELECT id, 'family' FROM channel_presets"}) {
        chat().execute(statement);
    }
    click(".main-header", "Agents");
    click(".main-header", "Settings");
    chat().wait_for("window.__channels.text('.remote-routes__senders') === "
                    "'Who can use it: Family'");
    chat().wait_for("window.__channels.text('.remote-routes__warning') === 'Nobody can use this "
                    "route: its sender groups list no sender on its connection.'");

    // Ana's message to the agent on that route is kept out: the owner sees it, Ana is told nothing.
    create_bound_agent("Use judgment");
    telegram_.push_message(kChatId, kAna, "Anyone there?");
    click(".main-header", "Settings");
    chat().wait_for("window.__channels.text('.remote-routes__inbound .remote-routes__refused') === "
                    "'Refused: the sender is in none of the sender groups. No agent saw it and no "
                    "reply was sent.'");
    EXPECT_EQ(evaluate("return document.querySelector('.remote-routes__inbound "
                       ".remote-routes__sender').innerText"),
              "Ana");
    EXPECT_TRUE(telegram_.sent_texts().empty()) << "the refused sender is never answered";
    EXPECT_TRUE(chat_request_bodies().empty());
}

TEST_F(ChannelsFlow, AnAgentsDialogConnectsANewRouteForANewGroupAndOnlyThatGroupReachesIt) {
    helpers();
    // The route, its connection and its sender group are all made inside the agent dialog.
    create_bound_agent("Use judgment", [this] {
        click(".agent-dialog", "New Remote Route");
        wait_for_heading(".agent-dialog .route-wizard h4", "Where should this route live?");
        // The wizard's own Cancel and Continue are the only ones on screen.
        for (const char* label : {"Cancel", "Continue"}) {
            EXPECT_EQ(evaluate(fmt::format(
                          "return [...document.querySelectorAll('.agent-dialog button')]"
                          ".filter((b) => b.offsetParent !== null && b.innerText.trim() === {})"
                          ".length",
                          to_json_text(Json(label)))),
                      Json(1))
                << label;
        }
        click(".route-wizard", "Telegram");
        click(".route-wizard", "Continue");
        wait_for_heading(".route-wizard h4", "Choose or connect an account");
        type("connection-name", "Team Bot");
        type("connection-token", telegram_.token());
        click(".route-wizard", "Create new");
        chat().wait_for(
            "window.__channels.text('.route-wizard__status') === 'Connected as @fake_bot'");
        click(".route-wizard", "Continue");
        type("route-address", std::to_string(kChatId));
        click(".route-wizard", "Continue");
        wait_for_heading(".route-wizard h4", "Choose who can use it");
        // With no saved group, its form is open at once.
        click(".route-wizard", "Restrict access");
        type("sender-group-name", "Release Team");
        chat().wait_for("window.__channels.typeText('sender-group-senders', '42 Ana')");
        click(".route-wizard", "Save sender group");
        chat().wait_for("window.__channels.text('.sender-group-picker__label') === 'Release Team'");
        click(".route-wizard", "Continue");
        chat().wait_for(fmt::format("document.querySelector('[name=\"route-name\"]')?.value === {}",
                                    to_json_text(Json(fmt::format("Telegram {}", kChatId)))));
        click(".route-wizard", "Create route");
        chat().wait_for(fmt::format(
            "document.querySelector('.route-wizard') === null && [...document.querySelectorAll("
            "'.agent-dialog .agent-choice[aria-pressed=\"true\"]')].some((c) => "
            "c.innerText.startsWith({}))",
            to_json_text(Json(fmt::format("Telegram {}", kChatId)))));
    });

    const Json channels = chat().sql("SELECT id, token FROM channels");
    ASSERT_EQ(channels.size(), 1U) << channels;
    const std::string channel_id = channels[0]["id"];
    EXPECT_EQ(channels[0]["token"], Json()) << "the token is not in the database";
    const Json members = chat().sql("SELECT group_id, sender_identity FROM sender_group_members");
    ASSERT_EQ(members.size(), 1U) << members;
    EXPECT_EQ(members[0]["group_id"], "release-team");
    EXPECT_EQ(members[0]["sender_identity"], fmt::format("telegram:{}:42", channel_id))
        << "a sender id typed in the wizard names the sender on the route's connection";
    const Json bound = invoke("list_bots").value;
    ASSERT_EQ(bound.size(), 1U) << bound;
    EXPECT_EQ(bound[0]["channel_binding"]["channel_id"], channel_id);
    EXPECT_EQ(bound[0]["channel_binding"]["chat_id"], fmt::format("tg:{}", kChatId));
    EXPECT_EQ(bound[0]["channel_binding"]["sender_group_ids"], Json::array({"release-team"}));
    const Json binding = chat().sql(
        "SELECT b.channel_preset_id = p.id AS on_route FROM bot_bindings b, channel_presets p");
    ASSERT_EQ(binding.size(), 1U) << binding;
    EXPECT_EQ(binding[0]["on_route"], 1) << "the agent is bound to the route made in its dialog";

    expect_only_ana_reaches_the_agent();
}

TEST_F(ChannelsFlow, AScheduledPromptTaskAnswersInItsRouteAndTheInboxUntilItIsPaused) {
    helpers();
    ASSERT_FALSE(connect_route().empty());

    // A prompt task on the task screen, every morning, with the route as an extra destination.
    click(".main-header", "Tasks");
    click(".tasks-screen__header", "New task");
    type("task-name", "Build report");
    click(".task-editor", "Run a prompt");
    chat().wait_for("window.__channels.typeText('task-prompt', 'Report the build.')");
    chat().wait_for("window.__channels.choose('task-provider', 'fake-provider')");
    type("task-model", "fake-chat");
    save_every_morning_to_the_route();
    const Json saved =
        chat().sql("SELECT id, enabled, cron_expression, next_run_at FROM scheduled_jobs");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["cron_expression"], "0 9 * * *");
    const Json kinds = chat().sql("SELECT kind FROM scheduled_job_destinations ORDER BY position");
    EXPECT_EQ(kinds, Json::parse(R"([{"kind":"in_app"},{"kind":"channel"}])"));

    // Run now names the route and its connection among the places results go.
    click(".task-row", "Run now");
    chat().wait_for("[...document.querySelectorAll('.task-run-now li')].map((li) => li.innerText)"
                    ".join('|') === 'Saved to Inbox|Remote Route · Telegram 777001 · Team Bot'");
    click(".task-run-now", "Cancel");

    // The scheduled run answers once, in the chat and in the inbox.
    testing::ScriptedReply answer;
    answer.text_deltas = {"The build ", "is green."};
    provider().set_reply("fake-chat", answer);
    run_the_scheduled_tasks_now();
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    const auto sent = telegram_.calls("sendMessage");
    EXPECT_EQ(sent[0].body["chat_id"], std::to_string(kChatId)) << sent[0].body;
    EXPECT_EQ(sent[0].body["text"], "Build report\n\nThe build is green.");
    // The dispatch finishes just after its chat text was queued.
    const Json runs = finished_run();
    ASSERT_EQ(runs.size(), 1U) << runs;
    EXPECT_EQ(runs[0]["status"], "completed") << runs;
    EXPECT_EQ(runs[0]["origin_kind"], "scheduled");
    EXPECT_EQ(runs[0]["attempt_count"], 1);
    const Json inbox = chat().sql(
        "SELECT m.content FROM conversations c JOIN messages m ON m.conversation_id = c.id "
        "WHERE c.title = 'Task: Build report' AND m.role = 'assistant'");
    ASSERT_EQ(inbox.size(), 1U) << inbox;
    EXPECT_EQ(inbox[0]["content"], "The build is green.");
    const Json attempts =
        chat().sql("SELECT destination_kind, status FROM scheduled_job_delivery_attempts "
                   "WHERE destination_kind = 'in_app'");
    EXPECT_EQ(attempts, Json::parse(R"([{"destination_kind":"in_app","status":"delivered"}])"));
    const Json moved = chat().sql("SELECT next_run_at, last_error FROM scheduled_jobs");
    EXPECT_GT(moved[0]["next_run_at"].get<std::string>(),
              runs[0]["scheduled_for"].get<std::string>())
        << "the run moved the task to its next morning: " << moved;
    EXPECT_EQ(moved[0]["last_error"], Json()) << moved;

    // The screen shows the run as done.
    evaluate("document.querySelector('.task-row__main')?.click()");
    chat().wait_for("window.__channels.text('.task-activity')?.includes('Done') === true");

    // The run is in the Inbox, which opens its conversation.
    click(".main-header", "Inbox");
    chat().wait_for("window.__channels.text('.inbox-entry__summary') === 'The build is green.'");
    click(".inbox-screen__list", "Build report");
    chat().wait_for("document.querySelector('.chat-sidebar__item[aria-current=page]')?.title === "
                    "'Task: Build report'");
    chat().wait_for(
        "window.__channels.text('.message--assistant')?.includes('The build is green.') === true");
    click(".main-header", "Tasks");

    // Paused, a time that comes round again makes no run.
    click(".task-row", "Pause");
    chat().wait_for("document.querySelector('.task-row__paused') !== null");
    run_the_scheduled_tasks_now();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(chat().sql("SELECT id FROM scheduled_job_dispatches").size(), 1U);
    EXPECT_EQ(telegram_.calls("sendMessage").size(), 1U);
}

TEST_F(ChannelsFlow, AScheduledReminderReachesItsRouteOnceWithItsMessageOnce) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    save_walk_reminder_to_the_route();

    run_the_scheduled_tasks_now();
    ASSERT_TRUE(telegram_.wait_for_calls("sendMessage", 1, 60s));
    const Json runs = finished_run();
    ASSERT_EQ(runs.size(), 1U) << runs;
    EXPECT_EQ(runs[0]["status"], "completed") << runs;
    EXPECT_EQ(chat().sql("SELECT id FROM outbound_channel_messages").size(), 1U);
    click(".main-header", "Inbox");
    chat().wait_for("window.__channels.text('.inbox-entry__title') === 'Walk reminder'");
    EXPECT_EQ(evaluate("return window.__channels.text('.inbox-entry__summary')"),
              Json("Take a walk"));
    EXPECT_EQ(evaluate("return document.querySelector('.inbox-entry__failure')"), Json());
    EXPECT_EQ(telegram_.sent_texts(),
              (std::vector<std::string>{"Walk reminder\n\nReminder\nTake a walk"}));
    EXPECT_TRUE(chat_request_bodies().empty()) << "a plain reminder asks no model";
}

TEST_F(ChannelsFlow, AReminderTheChatRefusesShowsWhyInTheInbox) {
    helpers();
    ASSERT_FALSE(connect_route().empty());
    save_walk_reminder_to_the_route();

    telegram_.fail_next("sendMessage", testing::TelegramFault::BadRequest);
    run_the_scheduled_tasks_now();
    const Json refused = rows_once_there("SELECT error FROM scheduled_job_delivery_attempts "
                                         "WHERE destination_kind = 'channel' AND status = 'failed'");
    ASSERT_EQ(refused.size(), 1U) << "the outbox gave up on the refused text";
    const std::string reason = refused[0]["error"];
    EXPECT_NE(reason.find(testing::FakeTelegramBotApi::kBadRequestDescription), std::string::npos)
        << reason;
    click(".main-header", "Inbox");
    chat().wait_for(fmt::format("window.__channels.text('.inbox-entry__failure') === {}",
                                to_json_text(Json(reason))));
    EXPECT_EQ(evaluate("return window.__channels.text('.inbox-entry__title')"),
              Json("Walk reminder"));
    save_screenshot("inbox-refused-chat-text");
}

TEST_F(ChannelsFlow, ADiscordMessageReachesItsAgentAndAnApprovalButtonAnswersTheApproval) {
    helpers();
    const std::string channel_id = connect_route(discord());
    const Json routes = chat().sql("SELECT address FROM channel_presets");
    ASSERT_EQ(routes.size(), 1U) << routes;
    EXPECT_EQ(routes[0]["address"], fmt::format("discord:{}", kChatId));
    create_bound_agent("Ask first", {}, "Discord");
    ASSERT_FALSE(discord_.frames(2).empty()) << "the bot identified on the gateway";

    // A direct message that mentions the bot runs the turn, whose tool call asks first.
    plan_the_build_check_with_a_tool_call();
    discord_.push_message(1, kChatId, 0, 42, "ana", "<@5000> Plan the build check",
                          {testing::FakeDiscord::kBotId});
    const auto posted = [&](std::size_t count) {
        return discord_.wait_until([&] { return discord_.sent_texts().size() >= count; }, 60s);
    };
    ASSERT_TRUE(posted(1));
    const auto asked = discord_.calls(fmt::format("/channels/{}/messages", kChatId));
    ASSERT_EQ(asked.size(), 1U);
    const Json buttons = asked[0].body["components"][0]["components"];
    ASSERT_EQ(buttons.size(), 3U) << asked[0].body;
    EXPECT_EQ(buttons[0]["label"], "Approve");
    const std::string approve = buttons[0]["custom_id"];
    EXPECT_TRUE(approve.starts_with("vesk:approve:")) << approve;
    EXPECT_TRUE(approve.ends_with(":42")) << "the requester is the sender: " << approve;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(discord_.sent_texts().size(), 1U) << "nothing runs before the answer";

    // Someone else's press is refused; the requester's press answers the approval.
    discord_.push_click(71, kChatId, 7, "mallory", approve);
    discord_.push_click(72, kChatId, 42, "ana", approve);
    ASSERT_TRUE(posted(3));
    const auto texts = discord_.sent_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Planned it."), texts.end());
    const auto refused = discord_.calls("/interactions/71/");
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused[0].body["data"]["content"],
              "Only the person who asked can approve or deny this.");
    const auto accepted = discord_.calls("/interactions/72/");
    ASSERT_EQ(accepted.size(), 1U);
    EXPECT_EQ(accepted[0].body["data"]["content"], "Got it.");
    EXPECT_FALSE(discord_.calls(fmt::format("/channels/{}/typing", kChatId)).empty())
        << "the chat saw the agent typing";
    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies[0].find("Plan the build check"), std::string::npos) << bodies[0];
    expect_the_approved_plan_ran();
    EXPECT_FALSE(channel_id.empty());
}

} // namespace
} // namespace tarn::e2e
