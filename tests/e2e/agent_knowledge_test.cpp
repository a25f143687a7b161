// An agent granted a knowledge source of an extension gets that source's context in its turn:
// the provider is asked for its scopes for the agent, runs on the granted one, and the model
// reads its text ahead of the user's request.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"
#include "local_agent_prompt.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kMain = R"JS(
export function activate() {
  return {
    run(command, request) {
      if (command === 'wiki-scopes') return [{ id: 'handbook', label: 'Handbook' }, { id: 'payroll', label: 'Payroll' }];
      if (command === 'wiki') {
        return { title: 'Team wiki', content: 'The handbook says to ship on Fridays. Read: ' + request.selectedScopes.join(', ') + ' as ' + request.scopeGrant + '.' };
      }
      return null;
    },
  };
}
)JS";

constexpr const char* kProviderKey = "com.example.wiki:chatContextProvider:wiki";

class AgentKnowledge : public ChatAppTest {};

TEST_F(AgentKnowledge, TheGrantedSourceOfAnExtensionReachesTheAgentsTurn) {
    Json manifest = test_manifest("com.example.wiki", "Wiki", "Knows the handbook.",
                                  Json::array({"context.provide", "themes.provide"}));
    manifest["contributes"] = Json::parse(R"JSON({
      "chatContextProviders": [{"id": "wiki", "label": "Team wiki", "command": "wiki",
                                "scopesCommand": "wiki-scopes", "scopeSelection": {"required": true}}],
      "themes": [{"id": "plain", "name": "Plain", "tokens": {"color.background": "rgb(1, 1, 1)"}}]
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});

    const std::string id = create_host_agent();
    ASSERT_FALSE(id.empty());
    const Json grant = {{"id", "grant-1"},          {"providerKey", kProviderKey},
                        {"ownerType", "agent"},     {"ownerId", id},
                        {"scopeId", "handbook"},    {"grant", "agent"}};
    chat().execute(fmt::format(
        "INSERT INTO settings (key, value) VALUES ('extensions.knowledge-scope-grants.v1', '{}')",
        to_json_text(Json::array({grant}))));
    reload();
    chat().wait_for_main_screen();

    // The extension's contributions are in place once its theme is offered.
    evaluate(kFormHelpers);
    click(".main-header", "Settings");
    chat().wait_for("document.querySelector('select[name=theme_id] "
                    "option[value=\"extension:com.example.wiki:plain\"]') !== null");

    provider().set_reply("fake-chat", streamed_reply({"Fridays ", "it is"}));
    const auto queued = invoke("enqueue_bot_prompt", local_agent_prompt(id, "When do we ship?"));
    ASSERT_TRUE(queued.ok) << queued.value;
    const auto bodies = chat_request_bodies_once_asked();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("The handbook says to ship on Fridays. Read: handbook as agent."),
              std::string::npos)
        << bodies[0];
    EXPECT_NE(bodies[0].find("# User request\\n\\nWhen do we ship?"), std::string::npos)
        << bodies[0];
    EXPECT_EQ(bodies[0].find("Payroll"), std::string::npos) << "a scope not granted was named";
}

} // namespace
} // namespace tarn::e2e
