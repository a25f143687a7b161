// The agents screen in the real window: an agent made through the dialog runs in the backend,
// answers in its chat, works toward a goal, is stored, comes back after a restart and goes away
// when deleted; a container agent made there runs in its own container on podman, which stops
// with it and goes with it when asked.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chat_app_test.hpp"
#include "containers/runtime/naming.hpp"
#include "scripted_tool_turns.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;

ScriptedReply text_reply(std::vector<std::string> pieces) {
    ScriptedReply reply;
    reply.text_deltas = std::move(pieces);
    return reply;
}

// The agents screen's rows and statuses beside the form helpers.
constexpr const char* kAgentHelpers = R"JS(
    window.__agents = {
      ...window.__forms,
      row(name) {
        return [...document.querySelectorAll('.agent-row')]
          .find((row) => row.querySelector('.agent-row__name')?.textContent === name) ?? null;
      },
      status(name) {
        return window.__agents.row(name)?.querySelector('.agent-row__status')?.textContent ?? null;
      },
      // The container runtime's choice is named after the engine found (podman or its docker
      // command).
      chooseContainerRuntime() {
        return ['Podman', 'Docker'].some((label) => window.__agents.click('.agent-dialog', label));
      },
    };
)JS";

constexpr std::string_view kName = "Night Scout";

class AgentsFlow : public ChatAppTest {
protected:
    void helpers() {
        evaluate(kFormHelpers);
        evaluate(kAgentHelpers);
    }

    // Clicks once the button is there and enabled.
    void click(std::string_view scope, std::string_view label) {
        chat().wait_for(fmt::format("window.__agents.click({}, {})", to_json_text(Json(scope)),
                                    to_json_text(Json(label))));
    }

    void wait_for_status(std::string_view status) {
        chat().wait_for(fmt::format("window.__agents.status({}) === {}", to_json_text(Json(kName)),
                                    to_json_text(Json(status))));
    }

    // The shown status follows the backend's update, which comes before the command has
    // answered (for a container agent, before its container is stopped) and the interface has
    // written the stored status.
    void wait_for_stored_status(std::string_view status) {
        EXPECT_TRUE(testing::eventually([&] {
            return chat().sql("SELECT status FROM bots")[0]["status"] == status;
        })) << "the stored status never became "
            << status;
    }

    // The dialog's steps for a local agent: reachability, model (none), environment (`environment`
    // makes its choices), the name, then the summary's "Create Agent".
    void create_local_agent(const std::function<void()>& environment) {
        click(".agent-dialog", "Local only");
        click(".agent-dialog", "Continue");
        chat().wait_for("document.querySelector('.agent-dialog h3')?.textContent === 'Model'");
        click(".agent-dialog", "Continue");
        chat().wait_for(
            "document.querySelector('.agent-dialog h3')?.textContent === 'Environment'");
        click(".agent-dialog", "Private workspace");
        environment();
        click(".agent-dialog", "Continue");
        chat().wait_for(
            fmt::format("window.__agents.type('agent-name', {})", to_json_text(Json(kName))));
        click(".agent-dialog", "Continue");
        chat().wait_for("document.querySelector('.agent-dialog h3')?.textContent === 'Summary'");
        click(".agent-dialog", "Create Agent");
    }

    void open_agents() {
        helpers();
        click(".main-header", "Agents");
        chat().wait_for("document.querySelector('[data-screen=\"agents\"]') !== null");
    }

    // The messages of the agent's conversations as "role: content", in order.
    std::vector<std::string> agent_messages(const std::string& id) {
        std::vector<std::string> lines;
        for (const Json& row :
             chat().sql(fmt::format("SELECT m.role, m.content FROM messages m JOIN conversations c "
                                    "ON c.id = m.conversation_id WHERE c.bot_id = '{}' "
                                    "ORDER BY m.sequence",
                                    id))) {
            lines.push_back(row["role"].get<std::string>() + ": " +
                            row["content"].get<std::string>());
        }
        return lines;
    }

    // The bodies of the chat model's requests, in order.
    std::vector<std::string> chat_request_bodies() {
        std::vector<std::string> bodies;
        for (const auto& request : provider().requests()) {
            if (request.target.ends_with("/chat/completions") &&
                request.body.find(R"("model":"fake-chat")") != std::string::npos) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }

    Json live_agents() {
        const ScriptOutcome listed = invoke("list_bots");
        EXPECT_TRUE(listed.ok) << listed.value;
        return listed.value;
    }
};

TEST_F(AgentsFlow, AHostAgentMadeOnTheScreenRunsIsRestoredAfterARestartAndIsDeleted) {
    open_agents();
    click("[data-screen=\"agents\"]", "Create your first agent");
    create_local_agent([this] { click(".agent-dialog", "Host"); });

    wait_for_status("Ready locally");
    chat().wait_for("document.querySelector('.agents-detail__message')?.textContent === "
                    "'Night Scout is ready.'");
    const Json stored =
        chat().sql("SELECT id, name, status, workspace_mode, runtime_id, approval_mode FROM bots");
    ASSERT_EQ(stored.size(), 1U) << stored;
    const std::string id = stored[0]["id"];
    EXPECT_EQ(stored[0]["name"], kName);
    EXPECT_EQ(stored[0]["status"], "ready");
    EXPECT_EQ(stored[0]["workspace_mode"], "managed");
    EXPECT_EQ(stored[0]["runtime_id"], "host");
    EXPECT_EQ(stored[0]["approval_mode"], "balanced");
    const Json live = live_agents();
    ASSERT_EQ(live.size(), 1U) << live;
    EXPECT_EQ(live[0]["id"], id);
    const std::string workspace = live[0]["workspace_path"];
    EXPECT_TRUE(workspace.ends_with("/workspaces/" + id)) << workspace;

    // Its window chat opens in the chat screen as a conversation of the agent.
    click(".agents-detail", "Chat locally");
    chat().wait_for("document.querySelector('[data-screen=\"agents\"]') === null && "
                    "document.querySelector('.chat')?.innerText.includes('Agent: Night Scout')");
    const Json chats =
        chat().sql("SELECT c.id, c.title, c.bot_id, s.kind, s.scope_key FROM conversations c "
                   "JOIN sessions s ON s.id = c.session_id WHERE c.bot_id IS NOT NULL");
    ASSERT_EQ(chats.size(), 1U) << chats;
    EXPECT_EQ(chats[0]["title"], "Agent: Night Scout");
    EXPECT_EQ(chats[0]["bot_id"], id);
    EXPECT_EQ(chats[0]["kind"], "bot");
    EXPECT_EQ(chats[0]["scope_key"], "local::" + id);
    const std::string chat_id = chats[0]["id"];

    // A prompt typed there is the agent's: its answer streams into the chat while the agents
    // screen shows it working, and the turn runs with the agent's switches (terminal and web off).
    ScriptedReply slow = text_reply({"The night ", "build ", "is ", "green."});
    slow.event_delay = 800ms;
    provider().set_reply("fake-chat", slow);
    chat().send("Check the night build");
    chat().wait_for("document.querySelector('.message--assistant')?.textContent"
                    ".includes('The night') === true");
    open_agents();
    wait_for_status("Working");
    wait_for_status("Ready locally");
    click(".main-header", "Agents");
    chat().wait_for("document.querySelector('.message--assistant')?.textContent"
                    ".includes('The night build is green.') === true");
    chat().wait_for_idle();
    EXPECT_EQ(agent_messages(id), (std::vector<std::string>{
                                      "user: Check the night build",
                                      "assistant: The night build is green.",
                                  }));
    const auto first = chat_request_bodies();
    ASSERT_EQ(first.size(), 1U);
    EXPECT_NE(first[0].find("Terminal command access: disabled"), std::string::npos) << first[0];
    EXPECT_NE(first[0].find("Web access: disabled"), std::string::npos) << first[0];
    EXPECT_NE(first[0].find("/workspaces/" + id), std::string::npos) << first[0];

    // "/goal" keeps the agent working until the judge, asking the same model, says it is met.
    provider().set_replies(
        "fake-chat", {text_reply({"Drafted the first half of the report."}),
                      text_reply({R"({"done": false, "reason": "Only half is written."})"}),
                      text_reply({"Wrote the second half."}),
                      text_reply({R"({"done": true, "reason": "Both halves are written."})"})});
    chat().send("/goal Publish the night report");
    chat().wait_for("document.querySelector('.command-reply[data-command=goal]')?.innerText"
                    ".includes('Goal set') === true");
    std::vector<std::string> messages = agent_messages(id);
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         messages.size() < 6 && std::chrono::steady_clock::now() < deadline;
         messages = agent_messages(id)) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "user: Check the night build",
                  "assistant: The night build is green.",
                  "user: Publish the night report",
                  "assistant: Drafted the first half of the report.",
                  "user: [Continuing toward your standing goal]\nGoal: Publish the night report\n\n"
                  "Continue working toward this goal. Take the next concrete step.\n"
                  "If you believe the goal is complete, state that clearly and stop.\n"
                  "If you are blocked and need input from the user, say so clearly and stop.",
                  "assistant: Wrote the second half.",
              }));
    Json goal;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        goal = chat().sql(fmt::format("SELECT json_extract(s.state_json, '$.goal') AS goal "
                                      "FROM sessions s WHERE s.bot_id = '{}'",
                                      id));
        if (goal.size() == 1 && goal[0]["goal"].is_null() && chat_request_bodies().size() == 5) {
            break;
        }
    }
    ASSERT_EQ(goal.size(), 1U) << goal;
    EXPECT_EQ(goal[0]["goal"], nullptr) << "a met goal is removed";
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 5U);
    for (const std::size_t judge : {2U, 4U}) {
        EXPECT_NE(bodies[judge].find("Is the standing goal satisfied?"), std::string::npos);
    }
    EXPECT_NE(bodies[4].find("Wrote the second half."), std::string::npos);
    chat().wait_for_idle();

    open_agents();
    wait_for_status("Ready locally");

    // Stopping and starting again go through the backend and the stored status.
    click(fmt::format("[data-agent-id=\"{}\"]", id), "Stop");
    wait_for_status("Stopped");
    wait_for_stored_status("stopped");
    click(fmt::format("[data-agent-id=\"{}\"]", id), "Start");
    wait_for_status("Ready locally");
    wait_for_stored_status("ready");

    restart();
    chat().wait_for_main_screen();
    helpers();
    // The start-up hands the stored agent back to the fresh backend.
    Json restored;
    for (int attempt = 0; attempt < 200; ++attempt) {
        restored = live_agents();
        if (!restored.empty()) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(restored.size(), 1U) << restored;
    EXPECT_EQ(restored[0]["id"], id);
    EXPECT_EQ(restored[0]["status"], "ready");
    EXPECT_EQ(restored[0]["workspace_path"], workspace);

    open_agents();
    wait_for_status("Ready locally");

    click(fmt::format("[data-agent-id=\"{}\"]", id), "Delete...");
    chat().wait_for("document.querySelector('.agent-confirm')?.textContent.includes("
                    "\"Night Scout will be stopped if running and permanently deleted. This can't "
                    "be undone.\")");
    // The dialog says what stays: the private workspace folder, by its path.
    testing::write_file(fs::path(workspace) / "report.md", "findings");
    chat().wait_for(fmt::format(
        "document.querySelector('.agent-confirm [data-field=kept-workspace]')?.textContent === {}",
        Json("Its private workspace folder stays on this device: " + workspace +
             ". Remove it yourself once you no longer need the files in it.")
            .dump()));
    click(".agent-confirm", "Delete");
    chat().wait_for("document.querySelector('[data-screen=\"agents\"]')?.innerText.includes("
                    "'Create your first agent')");
    EXPECT_EQ(chat().sql("SELECT id FROM bots"), Json::array());
    EXPECT_EQ(live_agents(), Json::array());
    EXPECT_EQ(testing::read_file(fs::path(workspace) / "report.md"), "findings");
    // Named by the title model after its first answer, it stays as an ordinary chat.
    const Json kept = chat().sql(fmt::format("SELECT c.title, c.bot_id, s.bot_id AS session_bot_id "
                                             "FROM conversations c JOIN sessions s ON s.id = "
                                             "c.session_id WHERE c.id = '{}'",
                                             chat_id));
    ASSERT_EQ(kept.size(), 1U) << "the agent's chat stays as an ordinary chat";
    EXPECT_EQ(kept[0]["title"], "Test chat");
    EXPECT_EQ(kept[0]["bot_id"], Json());
    EXPECT_EQ(kept[0]["session_bot_id"], Json());
}

// Without extension knowledge providers the environment step offers no knowledge sources; the
// created agent is stored with no grants, and the grants of chats stay as they were.
TEST_F(AgentsFlow, AnAgentCreatedWithoutKnowledgeProvidersIsStoredWithNoKnowledgeGrants) {
    const std::string chat_grant =
        R"([{"id":"vault:conversation:c1:home","providerKey":"vault","ownerType":"conversation",)"
        R"("ownerId":"c1","scopeId":"home","grant":"chat"}])";
    chat().execute(fmt::format("INSERT INTO settings (key, value) VALUES "
                               "('extensions.knowledge-scope-grants.v1', '{}')",
                               chat_grant));
    open_agents();
    click("[data-screen=\"agents\"]", "Create your first agent");
    create_local_agent([this] {
        EXPECT_EQ(evaluate("return document.querySelector('.agent-knowledge') === null;"), true);
        click(".agent-dialog", "Host");
    });

    wait_for_status("Ready locally");
    const Json stored = chat().sql("SELECT id, name FROM bots");
    ASSERT_EQ(stored.size(), 1U) << stored;
    EXPECT_EQ(stored[0]["name"], kName);
    const auto grants = [this] {
        const Json rows = chat().sql(
            "SELECT value FROM settings WHERE key = 'extensions.knowledge-scope-grants.v1'");
        return rows.size() == 1 ? Json::parse(rows[0]["value"].get<std::string>()) : rows;
    };
    EXPECT_EQ(grants(), Json::parse(chat_grant));

    // A grant left from a source that is gone is dropped when the agent's settings are saved.
    Json with_stale = Json::parse(chat_grant);
    const std::string id = stored[0]["id"];
    with_stale.push_back({{"id", "gone:agent:" + id + ":work"},
                          {"providerKey", "gone"},
                          {"ownerType", "agent"},
                          {"ownerId", id},
                          {"scopeId", "work"},
                          {"grant", "agent"}});
    chat().execute(fmt::format("UPDATE settings SET value = '{}' WHERE key = "
                               "'extensions.knowledge-scope-grants.v1'",
                               with_stale.dump()));
    click(".agent-row", "Edit");
    for (const char* step : {"Model", "Environment", "Identity", "Summary"}) {
        click(".agent-dialog", "Continue");
        chat().wait_for(
            fmt::format("document.querySelector('.agent-dialog h3')?.textContent === {}",
                        to_json_text(Json(step))));
    }
    click(".agent-dialog", "Save Changes");
    chat().wait_for("document.querySelector('.agent-dialog') === null");
    EXPECT_EQ(grants(), Json::parse(chat_grant));
}

TEST_F(AgentsFlow, AToolCallOfAnAgentsWindowChatAsksOnItsCardAndTheAgentsScreenLeadsBackThere) {
    open_agents();
    click("[data-screen=\"agents\"]", "Create your first agent");
    create_local_agent([this] { click(".agent-dialog", "Host"); });
    wait_for_status("Ready locally");
    const Json stored = chat().sql("SELECT id FROM bots");
    ASSERT_EQ(stored.size(), 1U) << stored;
    const std::string id = stored[0]["id"];
    click(".agents-detail", "Chat locally");
    chat().wait_for("document.querySelector('.chat')?.innerText.includes('Agent: Night Scout')");

    // Judged as the agent's own "Use judgment", the plan tool waits for an answer.
    provider().set_replies(
        "fake-chat",
        {tool_step({tool_call("call_plan", "todo_write",
                              {{"todos", Json::array({{{"content", "Check the night build"},
                                                       {"status", "in_progress"}}})}})}),
         text_reply({"Planned it."})});
    chat().send("Plan the night build");
    chat().wait_for("document.querySelector('.agent-turn-approval .tool-approval') !== null");

    // Left waiting, it marks the agent, and the agents screen leads back to the card.
    open_agents();
    wait_for_status("Needs approval");
    click("[data-screen=\"agents\"]", "Review approval");
    click(".agent-turn-approval", "Allow Once");
    chat().wait_for("document.querySelector('.agent-turn-approval') === null && "
                    "document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Planned it.') === true");
    chat().wait_for_idle();
    const Json plan =
        chat().sql("SELECT tool_calls FROM messages WHERE tool_calls LIKE '%todo_write%'");
    ASSERT_EQ(plan.size(), 1U) << plan;
    EXPECT_EQ(plan[0]["tool_calls"].get<std::string>().find("\"isError\":true"), std::string::npos)
        << "the approved call ran: " << plan[0];
    EXPECT_EQ(agent_messages(id).back(), "assistant: Planned it.");
}

// Each answer of an agent's chat shows as an answer, never in the chat's error notice, and the
// chat is named by the title model, whether the agent made the chat or was handed it.
TEST_F(AgentsFlow, AnAgentsChatsShowTheirAnswersWithoutAnErrorAndGetAGeneratedTitle) {
    open_agents();
    click("[data-screen=\"agents\"]", "Create your first agent");
    create_local_agent([this] { click(".agent-dialog", "Host"); });
    wait_for_status("Ready locally");
    const auto answered_and_titled = [this](std::string_view prompt, std::string_view answer,
                                            std::string_view title) {
        ScriptedReply titled;
        titled.text_deltas = {std::string(title)};
        provider().set_reply("fake-title", titled);
        provider().set_reply("fake-chat", text_reply({std::string(answer)}));
        chat().send(prompt);
        chat().wait_for(
            fmt::format("document.querySelector('.message--assistant:last-of-type')?.textContent"
                        ".includes({}) === true",
                        to_json_text(Json(answer))));
        chat().wait_for_idle();
        chat().wait_for(fmt::format(
            "document.querySelector('.chat-sidebar__item[aria-current=page]')?.textContent === {}",
            to_json_text(Json(title))));
        EXPECT_EQ(evaluate("return document.querySelector('.chat-error')?.innerText ?? null"),
                  Json())
            << prompt;
    };

    click(".agents-detail", "Chat locally");
    chat().wait_for("document.querySelector('.chat')?.innerText.includes('Agent: Night Scout')");
    answered_and_titled("Check the night build", "The night build is green.", "Night build check");

    // An ordinary chat, named after its first answer, handed to the agent takes its name and is
    // named again after the agent's first answer there.
    chat().click_in(".chat-sidebar", "New chat");
    chat().wait_for("document.querySelector('.chat-sidebar__item[aria-current=page]')"
                    "?.textContent === 'New Conversation' && "
                    "document.querySelector('.message--assistant') === null");
    answered_and_titled("Draft the release notes", "Here are the notes.", "Release notes");
    click(".chat-agent-menu", "Agent");
    click(".chat-agent-menu", "Hand off to Night Scout");
    chat().wait_for("document.querySelector('.chat-agent-menu [role=status]')?.textContent === "
                    "'Chat handed off Night Scout can continue from here.'");
    chat().wait_for("document.querySelector('.chat-sidebar__item[aria-current=page]')"
                    "?.textContent === 'Agent: Night Scout'");
    answered_and_titled("Shorten them", "Shorter notes.", "Short release notes");
    const Json handed =
        chat().sql("SELECT title FROM conversations WHERE bot_id IS NOT NULL ORDER BY created_at");
    EXPECT_EQ(handed, Json::parse(R"([{"title": "Night build check"},
                                      {"title": "Short release notes"}])"));
}

class ContainerAgentFlow : public AgentsFlow {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        AgentsFlow::SetUp();
    }

    void TearDown() override {
        if (!container_.empty()) {
            testing::run_podman({"rm", "-f", "-t", "0", container_});
        }
        AgentsFlow::TearDown();
    }

    // Whether `podman ps` lists the container as running.
    bool container_running() {
        const auto listed = testing::run_podman(
            {"ps", "--filter", fmt::format("name=^{}$", container_), "--format", "{{.Names}}"});
        return listed.success() && listed.standard_output == container_ + "\n";
    }

    bool container_exists() {
        return testing::run_podman({"container", "exists", container_}).success();
    }

    std::string container_;
};

TEST_F(ContainerAgentFlow, AContainerAgentMadeOnTheScreenRunsInItsContainerAndStopsWithIt) {
    const std::string image = testing::test_base_image();
    open_agents();
    click("[data-screen=\"agents\"]", "Create your first agent");
    create_local_agent([&] {
        chat().wait_for("window.__agents.chooseContainerRuntime()");
        click(".agent-dialog", "Custom image");
        chat().wait_for(
            fmt::format("window.__agents.type('agent-image', {})", to_json_text(Json(image))));
    });

    wait_for_status("Ready locally");
    const Json stored = chat().sql(
        "SELECT id, runtime_id, container_image, shell_access_enabled, container_network_mode "
        "FROM bots");
    ASSERT_EQ(stored.size(), 1U) << stored;
    const std::string id = stored[0]["id"];
    container_ = containers::runtime::container_name_for_bot(id);
    EXPECT_EQ(stored[0]["runtime_id"], "container");
    EXPECT_EQ(stored[0]["container_image"], image);
    EXPECT_EQ(stored[0]["shell_access_enabled"], 1) << "the container turns the terminal on";
    EXPECT_EQ(stored[0]["container_network_mode"], "off");
    const Json live = live_agents();
    ASSERT_EQ(live.size(), 1U) << live;
    EXPECT_EQ(live[0]["status"], "ready");
    EXPECT_TRUE(container_running());
    const auto from_image =
        testing::run_podman({"inspect", "--format", "{{.ImageName}}", container_});
    EXPECT_EQ(from_image.standard_output, image + "\n");
    // The agent's managed workspace is the container's /workspace.
    const std::string workspace = live[0]["workspace_path"];
    const auto touched =
        testing::run_podman({"exec", container_, "sh", "-c", "touch /workspace/seen"});
    EXPECT_TRUE(touched.success()) << touched.standard_error;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(workspace) / "seen")) << workspace;

    // Stopping the agent stops its container and keeps it.
    click(fmt::format("[data-agent-id=\"{}\"]", id), "Stop");
    wait_for_status("Stopped");
    wait_for_stored_status("stopped");
    EXPECT_EQ(live_agents()[0]["status"], "stopped");
    EXPECT_FALSE(container_running());
    EXPECT_TRUE(container_exists()) << "a stopped agent keeps its container";

    // Deleting it with its container removes both.
    click(fmt::format("[data-agent-id=\"{}\"]", id), "Delete...");
    chat().wait_for("document.querySelector('.agent-confirm')?.textContent.includes("
                    "'Leave this off to keep the stopped container for inspection or manual "
                    "cleanup.')");
    chat().wait_for("(() => { const box = document.querySelector('[name=\"delete-container\"]');"
                    " if (box && !box.checked) box.click(); return box?.checked === true; })()");
    click(".agent-confirm", "Delete");
    chat().wait_for("document.querySelector('[data-screen=\"agents\"]')?.innerText.includes("
                    "'Create your first agent')");
    EXPECT_EQ(chat().sql("SELECT id FROM bots"), Json::array());
    EXPECT_EQ(live_agents(), Json::array());
    EXPECT_FALSE(container_exists()) << "the container goes with the agent";
}

} // namespace
} // namespace tarn::e2e
