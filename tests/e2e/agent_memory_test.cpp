// A memory pack the user mounts on an agent in the Memory Bank reaches the agent's model; a pack
// whose summary could not be made reaches it by its facts.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "local_agent_prompt.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

class AgentMemory : public ChatAppTest {};

TEST_F(AgentMemory, APackWithoutASummaryReachesTheAgentsModelByItsFacts) {
    const std::string id = create_host_agent();
    ASSERT_FALSE(id.empty());
    // What a save leaves when the model wrote no summary and left its facts unconfirmed.
    chat().execute("INSERT INTO memory_packs (id, title, current_revision_id) VALUES ('pack-home', "
                   "'Home', 'rev-home')");
    chat().execute(
        "INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json, "
        "revision_reason) VALUES ('rev-home', 'pack-home', 1, '{\"durable_summary\":\"\","
        "\"facts\":[{\"id\":\"f1\",\"key\":\"Dog\",\"value\":\"Biscuit, a beagle\",\"status\":"
        "\"candidate\"},{\"id\":\"f2\",\"key\":\"Vet\",\"value\":\"Dr Berg\",\"status\":"
        "\"superseded\"}]}', 'save-to-memory')");
    reload();
    chat().wait_for_main_screen();

    evaluate(kFormHelpers);
    click(".main-header", "Memory");
    click("[data-pack=pack-home]", "Mounts");
    chat().wait_for("window.__forms.text('[data-pack=pack-home] .memory-bank__empty') === "
                    "'Not mounted anywhere.'");
    call("choose", "mount-kind", "bot");
    call("choose", "mount-owner", id);
    click("[data-pack=pack-home] .memory-bank__mount-form", "Mount");
    chat().wait_for(fmt::format("window.__forms.text('[data-owner=\"bot:{}\"] span') === "
                                "'Agent: Helper'",
                                id));

    provider().set_reply("fake-chat", streamed_reply({"Biscuit ", "it is"}));
    const auto queued = invoke("enqueue_bot_prompt", local_agent_prompt(id, "What is my dog called?"));
    ASSERT_TRUE(queued.ok) << queued.value;
    const auto bodies = chat_request_bodies_once_asked();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("## Attached Memory Packs\\nHome\\nFacts:\\n- Dog: Biscuit, a beagle\\n"
                             "Tags: "),
              std::string::npos)
        << bodies[0];
    EXPECT_EQ(bodies[0].find("Dr Berg"), std::string::npos) << "a superseded fact was sent";
}

} // namespace
} // namespace tarn::e2e
