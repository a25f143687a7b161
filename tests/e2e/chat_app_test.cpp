/*
 * Shared steps for tests that drive the chat page: they seed an agent, read back what the fake
 * provider was asked, query the application's database and act on the page. The page steps build
 * JavaScript conditions for the session's wait_for, and values placed in them go through
 * to_json_text, which quotes and escapes them. SetUp has to finish before chat() is used, because
 * it creates the session that chat() dereferences.
 */
#include "chat_app_test.hpp"

#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>

namespace tarn::e2e {

void ChatAppTest::SetUp() {
    AppTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it is
    // checked here before the session is used.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    chat_ = std::make_unique<testing::ChatSession>(session(), provider_);
    ASSERT_NO_FATAL_FAILURE(chat_->open_main_screen());
}

std::string ChatAppTest::create_host_agent() {
    const auto created = invoke(
        "create_bot",
        {{"params",
          {{"provider_id", "fake-provider"}, {"model", "fake-chat"}, {"runtime_id", "host"}}}});
    EXPECT_TRUE(created.ok) << created.value;
    const std::string id = created.value.value("id", "");
    chat().execute(fmt::format("INSERT INTO bots (id, name) VALUES ('{}', 'Helper')", id));
    return id;
}

std::vector<std::string> ChatAppTest::chat_request_bodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : provider_.requests()) {
        if (request.target.ends_with("/chat/completions") &&
            request.body.find(R"("model":"fake-chat")") != std::string::npos) {
            bodies.push_back(request.body);
        }
    }
    return bodies;
}

std::vector<std::string> ChatAppTest::chat_request_bodies_once_asked() const {
    testing::eventually([&] { return !chat_request_bodies().empty(); }, std::chrono::minutes(1));
    return chat_request_bodies();
}

Json ChatAppTest::session_activity(std::string_view command_name) {
    const std::string query = fmt::format(
        "SELECT json_extract(entry.value, '$.title') AS title, "
        "json_extract(entry.value, '$.detail') AS detail, "
        "json_extract(entry.value, '$.status') AS status "
        "FROM sessions, json_each(sessions.state_json, '$.activity') AS entry "
        "WHERE json_extract(entry.value, '$.commandName') = '{}'",
        command_name);
    Json lines = chat().sql(query);
    // Tries at most 101 queries with 100 pauses of 50 ms, so about five seconds plus query time.
    // If no line appears, the result is empty and the caller's checks have to notice it.
    for (int attempt = 0; lines.empty() && attempt < 100; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = chat().sql(query);
    }
    return lines;
}

void ChatAppTest::resize(WindowSize size) {
    auto rect = driver().set_window_size(size.width, size.height);
    ASSERT_TRUE(rect) << rect.error();
    chat().wait_for(fmt::format("window.innerWidth === {} && window.innerHeight === {}", size.width,
                                size.height));
}

void ChatAppTest::click(std::string_view scope, std::string_view label) {
    chat().wait_for(fmt::format("window.__forms.click({}, {})", to_json_text(Json(scope)),
                                to_json_text(Json(label))));
}

void ChatAppTest::call(std::string_view helper, std::string_view name, std::string_view value) {
    chat().wait_for(fmt::format("window.__forms.{}({}, {})", helper, to_json_text(Json(name)),
                                to_json_text(Json(value))));
}

void ChatAppTest::turn(std::string_view prompt, std::string_view answer) {
    chat().send(prompt);
    chat().wait_for(fmt::format("[...document.querySelectorAll('.message--assistant')].at(-1)?."
                                "textContent.includes({})",
                                to_json_text(Json(answer))));
    // The answer's text can show before the turn has ended, so the wait for idle comes second.
    chat().wait_for_idle();
}

} // namespace tarn::e2e
