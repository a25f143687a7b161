#include "chat_session.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace tarn::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;
constexpr const char* kProviderId = "fake-provider";

// React reads a control's value through the native setter and an input event.
constexpr const char* kPageHelpers = R"JS(
    window.__chat = {
      type(text) {
        const box = document.querySelector('.composer textarea');
        const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
        setter.call(box, text);
        box.dispatchEvent(new Event('input', { bubbles: true }));
      },
      // Clicks once the button is there and enabled; answers whether it clicked.
      click(scope, label) {
        const root = document.querySelector(scope);
        const button = root && [...root.querySelectorAll('button')]
          .find((b) => b.innerText.trim() === label);
        if (!button || button.disabled) return false;
        button.click();
        return true;
      },
      press(key, ctrlKey) {
        const target = document.activeElement ?? document.body;
        target.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true }));
      },
      submit() {
        document.querySelector('.composer button[type=submit]').click();
      },
    };
)JS";

constexpr const char* kSqlScript = R"JS(
    const ipc = window.__TARN_IPC__;
    window.__chatSql ??= await ipc.invoke('sqlite_open',
        { path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'e2e-chat' });
    return await ipc.invoke(args[1], { sessionId: window.__chatSql.sessionId, sql: args[0], values: [] });
)JS";

// Whether the composer holds `text`, writing it when not. A written value is only the composer's
// once React has read its input event: a render the page commits first (a turn ending, the
// conversation list reloading) puts the previous text back. So a write answers false, and the
// next check sees whether the text stayed.
std::string composer_holds(std::string_view text) {
    return fmt::format("(() => {{ const box = document.querySelector('.composer textarea');"
                       " if (!box) return false;"
                       " if (box.value !== {0}) {{ window.__chat.type({0}); return false; }}"
                       " return true; }})()",
                       to_json_text(Json(text)));
}

} // namespace

ChatSession::ChatSession(AppSession& session, FakeModelProvider& provider)
    : session_(session), provider_(provider) {}

Json ChatSession::evaluate(std::string_view script, const Json& args) {
    auto value = session_.driver().execute(script, args);
    if (!value) {
        throw std::runtime_error(value.error() + "\n" + session_.program_output());
    }
    return *value;
}

void ChatSession::wait_for(std::string_view expression) {
    if (auto shown = session_.wait_until(expression, kTimeout); !shown) {
        const Json text = session_.driver()
                              .execute("return document.getElementById('root')?.innerText ?? '';")
                              .value_or(Json());
        throw std::runtime_error(fmt::format("{}\npage: {}\n{}", shown.error(), to_json_text(text),
                                             session_.program_output()));
    }
}

Json ChatSession::sql(std::string_view query) {
    auto outcome = session_.run(kSqlScript, Json::array({query, "sqlite_select"}));
    if (!outcome || !outcome->ok) {
        throw std::runtime_error(fmt::format(
            "query failed: {}", outcome ? to_json_text(outcome->value) : outcome.error()));
    }
    return outcome->value;
}

void ChatSession::execute(std::string_view statement) {
    auto outcome = session_.run(kSqlScript, Json::array({statement, "sqlite_execute"}));
    if (!outcome || !outcome->ok) {
        throw std::runtime_error(fmt::format(
            "statement failed: {}", outcome ? to_json_text(outcome->value) : outcome.error()));
    }
}

void ChatSession::open_main_screen() {
    wait_for("document.querySelector('[data-screen=\"onboarding\"]') !== null");
    const Json model = Json{{"providerId", kProviderId}, {"model", "fake-chat"}};
    // Titles, summaries and memory come from models of their own so that they never take the
    // chat's replies.
    const Json short_model = {{"providerId", kProviderId}, {"model", "fake-title"}};
    const Json memory_model = {{"providerId", kProviderId}, {"model", "fake-memory"}};
    const Json assignments = Json{{"conversation_title", short_model},
                                  {"context_summary", short_model},
                                  {"memory", memory_model}};
    const std::vector<std::string> statements = {
        fmt::format("INSERT INTO providers (id, name, type, base_url, sort_order, hidden) "
                    "VALUES ('{}', 'Fake models', 'openai', '{}/v1', 0, 0)",
                    kProviderId, provider_.base_url()),
        "INSERT INTO settings (key, value) VALUES ('onboarding_complete', 'true')",
        fmt::format("INSERT INTO settings (key, value) VALUES ('default_model', '{}')",
                    to_json_text(model)),
        fmt::format("INSERT INTO settings (key, value) VALUES ('model_assignments', '{}')",
                    to_json_text(assignments)),
    };
    for (const auto& statement : statements) {
        auto outcome = session_.run(kSqlScript, Json::array({statement, "sqlite_execute"}));
        if (!outcome || !outcome->ok) {
            throw std::runtime_error(fmt::format(
                "seeding failed: {}", outcome ? to_json_text(outcome->value) : outcome.error()));
        }
    }
    ScriptedReply title;
    title.text_deltas = {"Test chat"};
    provider_.set_reply("fake-title", title);
    ScriptedReply empty_brief;
    empty_brief.text_deltas = {R"({"summary": ""})"};
    provider_.set_reply("fake-memory", empty_brief);

    if (auto refreshed = session_.driver().refresh(); !refreshed) {
        throw std::runtime_error(refreshed.error());
    }
    wait_for_main_screen();
}

void ChatSession::wait_for_main_screen(std::string_view model) {
    wait_for(fmt::format(
        "document.querySelector('[data-screen=\"main\"] .composer__model')?.textContent === {}",
        to_json_text(Json(model))));
    evaluate(kPageHelpers);
}

void ChatSession::type(std::string_view text) {
    wait_for(composer_holds(text));
}

void ChatSession::send(std::string_view text) {
    // The button may stay disabled for a render after the text arrives.
    wait_for(fmt::format("{} && document.querySelector('.composer button[type=submit]')?.disabled"
                         " === false && (window.__chat.submit(), true)",
                         composer_holds(text)));
}

void ChatSession::type_and_click(std::string_view text, std::string_view label) {
    wait_for(fmt::format("{} && window.__chat.click('.composer', {})", composer_holds(text),
                         to_json_text(Json(label))));
}

void ChatSession::click_in(std::string_view scope, std::string_view label) {
    wait_for(fmt::format("window.__chat.click({}, {})", to_json_text(Json(scope)),
                         to_json_text(Json(label))));
}

void ChatSession::press(std::string_view key, bool ctrl) {
    evaluate("window.__chat.press(arguments[0], arguments[1]);", Json::array({key, ctrl}));
}

void ChatSession::click_element(std::string_view css) {
    on_element(css, "clicking",
               [&](std::string_view element) { return session_.driver().click_element(element); });
}

void ChatSession::send_keys(std::string_view css, std::string_view keys) {
    on_element(css, "typing into", [&](std::string_view element) {
        return session_.driver().send_keys(element, keys);
    });
}

void ChatSession::on_element(std::string_view css, std::string_view what,
                             const std::function<Status(std::string_view)>& action) {
    auto element = session_.driver().find_element(css);
    auto done = element ? action(*element) : Status(fail(element.error()));
    if (!done) {
        throw std::runtime_error(fmt::format("{} {}: {}", what, css, done.error()));
    }
}

void ChatSession::wait_for_approval() {
    wait_for("document.querySelector('.tool-approval') !== null");
}

void ChatSession::send_and_wait_for_answer(std::string_view prompt, std::string_view answer) {
    send(prompt);
    wait_for(fmt::format("document.querySelector('.message--assistant')?.textContent.includes({})",
                         to_json_text(Json(answer))));
    wait_for_idle();
}

void ChatSession::wait_for_idle() {
    wait_for("document.querySelector('[data-chat-state=idle]') !== null && "
             "!document.querySelector('.message-list__state')");
}

} // namespace tarn::testing
