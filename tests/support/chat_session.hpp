#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app_session.hpp"
#include "fakes/fake_model_provider.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

// Drives the chat of a running application whose only provider is a loopback fake: the chat
// model "fake-chat", conversation titles and context summaries from "fake-title", working briefs
// from "fake-memory" (an empty brief unless a test scripts it). Failures throw with the page's and
// the program's state, ending the test.
class ChatSession {
public:
    ChatSession(AppSession& session, FakeModelProvider& provider);

    // Waits for the first start, stores the provider and the settings, and reloads into the
    // main screen.
    void open_main_screen();
    // The main screen with the open chat's model in the composer; after a restart, also the page
    // helpers.
    void wait_for_main_screen(std::string_view model = "fake-chat");

    // Types into the composer and submits ("Send", or "Queue" while a turn runs).
    void send(std::string_view text);
    // Types into the composer until it holds the text.
    void type(std::string_view text);
    // Types into the composer until it holds the text, then clicks the composer's button with
    // that label once it is enabled ("Steer", "Interrupt").
    void type_and_click(std::string_view text, std::string_view label);
    // Clicks the button with that label inside the first element matching `scope`, once it is
    // there and enabled.
    void click_in(std::string_view scope, std::string_view label);
    // A key press on the focused element, with or without Ctrl.
    void press(std::string_view key, bool ctrl = false);
    // Through the driver, as a user does: a click on the first element matching `css`, which
    // fails when that element is covered or cannot take the click, and keys typed into it.
    void click_element(std::string_view css);
    void send_keys(std::string_view css, std::string_view keys);

    // Sends `prompt` and waits until the first answer shows `answer` and the turn has ended.
    void send_and_wait_for_answer(std::string_view prompt, std::string_view answer);

    void wait_for(std::string_view expression);
    void wait_for_approval();
    // The open conversation has no running turn.
    void wait_for_idle();

    // The run of the application the chat is in.
    const AppSession& session() const { return session_; }

    // Rows of a query on the application database, as JSON objects.
    Json sql(std::string_view query);
    // A statement that changes the application database.
    void execute(std::string_view statement);

private:
    Json evaluate(std::string_view script, const Json& args = Json::array());
    // Runs `action` on the driver's reference to the first element matching `css`; a failure
    // throws, saying what was being done to which element.
    void on_element(std::string_view css, std::string_view what,
                    const std::function<Status(std::string_view)>& action);

    AppSession& session_;
    FakeModelProvider& provider_;
};

} // namespace tarn::testing
