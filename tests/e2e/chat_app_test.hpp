#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_test.hpp"
#include "fakes/fake_model_provider.hpp"
#include "support/chat_session.hpp"

namespace tarn::e2e {

// Form helpers a test's own page helpers take in: buttons by the first line of their text (a
// choice carries its hint below its label); React reads input, text area and select values through
// the native setters and an input or change event.
inline constexpr const char* kFormHelpers = R"JS(
    window.__forms = {
      click(scope, label) {
        const root = document.querySelector(scope);
        const button = root && [...root.querySelectorAll('button')]
          .find((b) => b.innerText.trim().split('\n')[0].trim() === label);
        if (!button || button.disabled) return false;
        button.click();
        return true;
      },
      type(name, value) {
        const input = document.querySelector(`[name="${name}"]`);
        if (!input) return false;
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        setter.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return input.value === value;
      },
      choose(name, value) {
        const select = document.querySelector(`select[name="${name}"]`);
        if (!select || ![...select.options].some((option) => option.value === value)) return false;
        const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
        setter.call(select, value);
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return select.value === value;
      },
      typeText(name, value) {
        const area = document.querySelector(`textarea[name="${name}"]`);
        if (!area) return false;
        const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
        setter.call(area, value);
        area.dispatchEvent(new Event('input', { bubbles: true }));
        return area.value === value;
      },
      text(selector) {
        return document.querySelector(selector)?.innerText ?? null;
      },
    };
)JS";

struct WindowSize {
    int width;
    int height;
};

// A fresh run of the application on the main screen, its only provider a loopback fake.
class ChatAppTest : public AppTest {
protected:
    void SetUp() override;

    testing::ChatSession& chat() { return *chat_; }
    testing::FakeModelProvider& provider() { return provider_; }
    // A host agent named "Helper" on the chat model, with its row in the interface's agent
    // table; its id.
    std::string create_host_agent();
    // The bodies of the chat model's requests, in order.
    std::vector<std::string> chat_request_bodies() const;
    // The same, once the chat model has been asked at least once (empty if not within a minute).
    std::vector<std::string> chat_request_bodies_once_asked() const;
    // Sets the window's size and waits until the page has it.
    void resize(WindowSize size);
    // The title, detail and status of the sessions' activity lines of a command, once there is
    // one: the line is written after the turn or card it follows has ended.
    Json session_activity(std::string_view command_name);

    // Page steps through `kFormHelpers`, which the test has evaluated; each waits until it took.
    // Presses the button `label` inside the element `scope`.
    void click(std::string_view scope, std::string_view label);
    // Sets the field `name` to `value` with the form helper `helper`: type, choose or typeText.
    void call(std::string_view helper, std::string_view name, std::string_view value);
    void type(std::string_view name, std::string_view value) { call("type", name, value); }
    // Sends `prompt` and waits until the latest answer shows `answer` and the turn has ended.
    void turn(std::string_view prompt, std::string_view answer);

private:
    testing::FakeModelProvider provider_;
    std::unique_ptr<testing::ChatSession> chat_;
};

} // namespace tarn::e2e
