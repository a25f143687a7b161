/*
 * Runs the web tools from a scripted model turn against loopback servers and checks what comes
 * back to the chat. Environment variables, set as fixture members, point the application at those
 * servers. The scripted turns call search_tools first, then the web tool, then give a fixed
 * answer, so the checks look at the stored tool calls, at the requests the servers recorded and at
 * what the page and the database hold.
 */
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "database_bytes.hpp"
#include "fakes/http_server.hpp"
#include "scripted_tool_turns.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

// Each part has a counterpart in the expected result: the title becomes the top heading, the
// description a quote, the h2 a second-level heading and the strong text bold. The nav text "Home"
// is there to be left out.
constexpr const char* kArticle =
    "<html><head><title>Tide tables</title><meta name=\"description\" content=\"When the sea "
    "comes in\"></head><body><nav>Home</nav><article><h2>Monday</h2><p>High water at "
    "<strong>06:12</strong>.</p></article></body></html>";

// A chat whose model reads a public page: the page's name resolves, for the application, to a
// public address whose connection goes to a loopback server.
class WebTools : public ChatAppTest {
protected:
    WebTools() {
        site_.route("/tides", [](const auto&, auto& reply) {
            reply.send(200, kArticle, {{"Content-Type", "text/html; charset=utf-8"}});
        });
        // This route would answer with 200, so when the tool call fails it is because the address
        // was refused and not because the page was missing.
        site_.route("/secret", [](const auto&, auto& reply) { reply.send(200, "secret"); });
    }

    testing::LoopbackHttpServer site_;
    testing::ScopedEnv hosts_{
        {"VESKTARN_WEB_TEST_HOSTS", fmt::format("www.tides.test={}", site_.port())}};
};

TEST_F(WebTools, TheModelReadsAPublicPageAndIsRefusedALoopbackOne) {
    // The second step holds two calls, so the turn makes three in all: index 0 is the tool search,
    // 1 the public page and 2 the loopback address. Both fetches go to the same server and differ
    // in the host they name.
    open_tool_conversation(
        chat(), provider(),
        {tool_step(
             {tool_call("call_load", "search_tools", {{"query", "web fetch"}, {"limit", 5}})}),
         tool_step({tool_call("call_page", "web_fetch", {{"url", "http://www.tides.test/tides"}}),
                    tool_call("call_local", "web_fetch",
                              {{"url", fmt::format("http://127.0.0.1:{}/secret", site_.port())}})}),
         text_reply("High water is at 06:12.")});
    chat().send("When is high water?");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 3U) << calls;
    EXPECT_EQ(calls[1]["name"], "web_fetch");
    EXPECT_EQ(calls[1]["status"], "completed") << calls[1];
    EXPECT_EQ(calls[1]["result"],
              "# Tide tables\n\n> When the sea comes in\n\n## Monday\n\nHigh water at **06:12**.");
    EXPECT_EQ(calls[1]["metadata"]["webSources"]["sources"][0]["domain"], "tides.test");
    EXPECT_EQ(calls[2]["result"], "Only public web addresses are allowed.") << calls[2];
    // The refusal text alone could follow a fetch; the server's own record shows that the request
    // was never made.
    for (const auto& request : site_.requests()) {
        EXPECT_NE(request.target, "/secret");
    }
    // The model got the page.
    const auto bodies = chat_request_bodies();
    // Guards the call to back() below, which needs at least one element.
    ASSERT_FALSE(bodies.empty());
    // The last request follows the tool results, so it is the one that carries the converted page
    // to the model.
    EXPECT_NE(bodies.back().find("High water at **06:12**."), std::string::npos);
    chat().wait_for("document.body.innerText.includes('High water is at 06:12.')");
}

// The hosted search key saved in Settings > Tools reaches the hosted search when the local one is
// not set up, and is kept neither in the page nor in the chat database.
class HostedWebSearch : public ChatAppTest {
protected:
    HostedWebSearch() {
        hosted_.route("/", [](const auto&, auto& reply) {
            reply.send(200,
                       R"({"data":[{"title":"Tide tables","url":"https://tides.test/",)"
                       R"("description":"High water at 06:12"}]})",
                       {{"Content-Type", "application/json"}});
        });
    }

    testing::LoopbackHttpServer hosted_;
    // Takes its address from hosted_, which therefore has to be declared first.
    testing::ScopedEnv hosted_url_{{"VESKTARN_WEB_SEARCH_API_URL", hosted_.url("/")}};
};

TEST_F(HostedWebSearch, TheKeySavedInSettingsReachesTheSearchAndStaysHidden) {
    // A distinctive value, so finding it in the markup or in the database bytes could hardly be a
    // coincidence.
    const std::string key = "jina-key-secret-7315";
    evaluate(kFormHelpers);
    chat().click_in(".main-header", "Settings");
    chat().wait_for(
        "window.__forms.text('.web-search-key__status') === 'No Web Search key saved.'");
    chat().wait_for(fmt::format("window.__forms.type('webSearchKey', {})", Json(key).dump()));
    chat().click_in(".web-search-key", "Save key");
    chat().wait_for(
        "window.__forms.text('.web-search-key__status') === 'A Web Search key is saved.'");
    // Two places are checked because typed text lives in the input's value property and does not
    // show up in outerHTML. The key is passed as an argument, which keeps it out of the script
    // text.
    EXPECT_EQ(evaluate("return document.documentElement.outerHTML.includes(arguments[0]) || "
                       "document.querySelector('[name=\"webSearchKey\"]').value !== '';",
                       Json::array({key})),
              false);
    chat().click_in(".settings-view", "← Back to chat");

    // One call in each of the first two steps makes two in all, with the search at index 1.
    open_tool_conversation(
        chat(), provider(),
        {tool_step(
             {tool_call("call_load", "search_tools", {{"query", "web search"}, {"limit", 5}})}),
         tool_step({tool_call("call_search", "web_search", {{"query", "tide tables"}})}),
         text_reply("High water is at 06:12.")});
    chat().send("When is high water?");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 2U) << calls;
    EXPECT_EQ(calls[1]["status"], "completed") << calls[1];
    // Exactly one request also means that saving the key did not contact the search server; the
    // header check then reads that single request.
    ASSERT_EQ(hosted_.requests().size(), 1U);
    EXPECT_EQ(hosted_.requests()[0].header("Authorization"), "Bearer " + key);
    // Searches raw bytes instead of one column, so the key would be found wherever in the database
    // it had been written.
    EXPECT_EQ(database_bytes(session().desktop().config_home()).find(key), std::string::npos);
}

// The pages a web search found tell, after the answer, what they show and when they were
// written; the search itself came from the hosted search.
class SearchPreviews : public ChatAppTest {
protected:
    SearchPreviews() {
        hosted_.route("/", [](const auto&, auto& reply) {
            reply.send(200,
                       R"({"data":[{"title":"Tide tables","url":"http://www.tides.test/tides",)"
                       R"("description":"High water at 06:12"}]})",
                       {{"Content-Type", "application/json"}});
        });
        site_.route("/tides", [](const auto&, auto& reply) {
            reply.send(200,
                       "<html><head><title>Tide tables</title>"
                       "<meta property=\"og:image\" content=\"https://www.tides.test/wave.png\">"
                       "<meta property=\"og:image:alt\" content=\"A wave at the pier\">"
                       "<meta property=\"article:published_time\" "
                       "content=\"2026-03-01T08:00:00+00:00\"></head><body>Monday</body></html>",
                       {{"Content-Type", "text/html; charset=utf-8"}});
        });
    }

    testing::LoopbackHttpServer hosted_;
    testing::LoopbackHttpServer site_;
    // Uses the address of one server and the port of the other, so it has to stay below both.
    testing::ScopedEnv hosts_{
        {"VESKTARN_WEB_SEARCH_API_URL", hosted_.url("/")},
        {"VESKTARN_WEB_TEST_HOSTS", fmt::format("www.tides.test={}", site_.port())}};
};

TEST_F(SearchPreviews, AFinishedAnswerKeepsThePreviewOfEachFoundPage) {
    evaluate(kFormHelpers);
    chat().click_in(".main-header", "Settings");
    // This fixture also needs a saved key before the hosted search is used.
    chat().wait_for(fmt::format("window.__forms.type('webSearchKey', {})", Json("jina-key").dump()));
    chat().click_in(".web-search-key", "Save key");
    chat().wait_for(
        "window.__forms.text('.web-search-key__status') === 'A Web Search key is saved.'");
    chat().click_in(".settings-view", "← Back to chat");

    open_tool_conversation(
        chat(), provider(),
        {tool_step(
             {tool_call("call_load", "search_tools", {{"query", "web search"}, {"limit", 5}})}),
         tool_step({tool_call("call_search", "web_search", {{"query", "tide tables"}})}),
         text_reply("High water is at 06:12.")});
    chat().send("When is high water?");
    // Waits for the answer's text first and for idle afterwards, so the stored calls are read once
    // the turn is over and the previews are in place.
    chat().wait_for("document.body.innerText.includes('High water is at 06:12.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 2U) << calls;
    const Json& source = calls[1]["metadata"]["webSources"]["sources"][0];
    EXPECT_EQ(source["url"], "http://www.tides.test/tides") << calls[1];
    EXPECT_EQ(source["imageUrl"], "https://www.tides.test/wave.png") << source;
    EXPECT_EQ(source["imageAlt"], "A wave at the pier") << source;
    // The page gives the time as 2026-03-01T08:00:00+00:00; it is stored as the same instant in
    // UTC, with milliseconds and a "Z".
    EXPECT_EQ(source["publishedAt"], "2026-03-01T08:00:00.000Z") << source;
    // A single request shows that the page was read once for its preview and that nothing else was
    // asked of this server.
    ASSERT_EQ(site_.requests().size(), 1U);
    EXPECT_EQ(site_.requests()[0].target, "/tides");
}

} // namespace
} // namespace tarn::e2e
