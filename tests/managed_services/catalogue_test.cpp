/*
 * Calls the managed service commands by name through a registry, as JSON in and JSON out, with a
 * container runtime whose one candidate program does not exist. The tests therefore show what each
 * command can still answer without an engine, and which refusals come before an engine is needed.
 * An answer carries a flag and a value, and the value is the result on success and the error text
 * on refusal. The commands and the tests share the runtime held by the harness's app, so
 * containers recorded in a test influence later calls in it.
 */
#include "managed_services/catalogue.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "containers/runtime/container_info.hpp"
#include "managed_services/commands.hpp"
#include "policies/network/setup.hpp"
#include "policies/network/state.hpp"
#include "support/command_harness.hpp"

namespace tarn::managed_services {
namespace {

class ManagedServicesCommands : public ::testing::Test {
protected:
    ManagedServicesCommands() {
        managed_services::add_commands(registry);
        // No engine on this path: the Vuvaviz reports its absence.
        harness.app().manage(std::make_shared<containers::runtime::ContainerRuntime>(
            harness.app(), std::vector<std::string>{"/nonexistent/podman"}));
        // EXPECT is used because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(policies::network::register_network_guard(harness.app(),
                                                              app::network_guard_bundle_json()));
    }

    // The default is an empty object and not null, for commands that take no arguments.
    testing::CommandAnswer call(const std::string& command, Json arguments = Json::object()) {
        return harness.call(registry, command, std::move(arguments));
    }

    testing::CommandHarness harness;
    commands::Registry registry;
};

TEST_F(ManagedServicesCommands, TheCatalogueListsSixServicesOnLinuxInOrder) {
    const auto answer = call("list_managed_service_descriptors");

    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // Comparing the dumped text pins the order of the services and also the order of keys within
    // each one.
    EXPECT_EQ(answer.value.dump(),
              R"([{"id":"local-ai-ollama","kind":"local_ai","name":"Local AI - Ollama"},)"
              R"({"id":"local-ai-llamacpp","kind":"local_ai","name":"Local AI - LLaMA.cpp"},)"
              R"({"id":"data-protection","kind":"data_protection","name":"Data Protection"},)"
              R"({"id":"semantic-search","kind":"semantic_search","name":"Semantic Search"},)"
              R"({"id":"vuvaviz","kind":"network_proxy","name":"Vuvaviz"},)"
              R"({"id":"web-search","kind":"search_engine","name":"Web Search"}])");
}

TEST_F(ManagedServicesCommands, TheListHoldsOneSnapshotPerEntryEvenWithoutAnEngine) {
    const auto answer = call("list_managed_services");

    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // Has to stop the test on failure, since entries 2 and 4 are indexed below.
    ASSERT_EQ(answer.value.size(), 6u);
    std::vector<std::string> ids;
    for (const auto& snapshot : answer.value) {
        ids.push_back(snapshot["id"]);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"local-ai-ollama", "local-ai-llamacpp", "data-protection",
                                        "semantic-search", "vuvaviz", "web-search"}));
    // Entry 4 is vuvaviz and entry 2 is data-protection, by the order just checked. A missing
    // engine shows up inside the vuvaviz snapshot as an error and does not fail the whole list.
    // Not being installed is an ordinary state, so data-protection reports no error.
    EXPECT_EQ(answer.value[4]["health_state"], "unhealthy");
    EXPECT_FALSE(answer.value[4]["last_error"].is_null());
    EXPECT_EQ(answer.value[2]["install_state"], "not_installed");
    EXPECT_TRUE(answer.value[2]["last_error"].is_null());
}

TEST_F(ManagedServicesCommands, SnapshotIdsAreExactAndMlxIsUnsupported) {
    // Two kinds of refusal: local-ai-mlx is recognised but unsupported, while a capital letter or
    // an empty id makes the service unknown. The message repeats the id exactly as given.
    const std::pair<const char*, const char*> refused[] = {
        {"local-ai-mlx", "Unsupported managed service: local-ai-mlx"},
        {"Vuvaviz", "Unknown managed service: Vuvaviz"},
        {"", "Unknown managed service: "},
    };
    for (const auto& [id, error] : refused) {
        const auto answer = call("get_managed_service_snapshot", {{"serviceId", id}});
        ASSERT_FALSE(answer.ok) << id;
        EXPECT_EQ(answer.value, error) << id;
    }
    const auto ollama = call("get_managed_service_snapshot", {{"serviceId", "local-ai-ollama"}});
    ASSERT_TRUE(ollama.ok);
    EXPECT_EQ(ollama.value["provider_type"], "ollama");
    EXPECT_EQ(ollama.value["name"], "Local AI - Ollama");
}

TEST_F(ManagedServicesCommands, ControlRoutesByExactIdAndRefusesWhatCannotBeDone) {
    // Ids are not trimmed, so "vuvaviz " with a space is unknown here too. The wording for cancel
    // depends on the service: those that can run have nothing to stop, while data-protection and
    // semantic-search answer start and cancel alike, as services that are never started or
    // stopped.
    const std::tuple<const char*, const char*, const char*> refused[] = {
        {"vuvaviz ", "start", "Unknown managed service: vuvaviz "},
        {"Vuvaviz", "stop", "Unknown managed service: Vuvaviz"},
        {"local-ai-mlx", "start", "local-ai-mlx is not supported on this machine."},
        {"local-ai-ollama", "cancel", "Local AI has nothing to stop from here."},
        {"vuvaviz", "cancel", "Vuvaviz has nothing to stop."},
        {"web-search", "cancel", "Web Search has nothing to stop."},
        {"data-protection", "cancel", "Data Protection does not need to be started or stopped."},
        {"semantic-search", "start", "Semantic Search does not need to be started or stopped."},
    };
    for (const auto& [id, action, error] : refused) {
        const auto answer =
            call("control_managed_service", {{"serviceId", id}, {"action", action}});
        ASSERT_FALSE(answer.ok) << id << " " << action;
        EXPECT_EQ(answer.value, error) << id << " " << action;
    }
    // The id is valid here, so the refusal comes from the action alone, whose name must match in
    // case. Just the telling part of the message is compared.
    const auto misspelt =
        call("control_managed_service", {{"serviceId", "vuvaviz"}, {"action", "Start"}});
    ASSERT_FALSE(misspelt.ok);
    EXPECT_NE(misspelt.value.get<std::string>().find("unknown variant `Start`"), std::string::npos);
}

TEST_F(ManagedServicesCommands, AVuvavizHealthCheckWithoutAnEngineIsAnAnswerNotAnError) {

    const auto answer =
        call("control_managed_service", {{"serviceId", "vuvaviz"}, {"action", "health_check"}});

    // A health check reports what it found, so "not running" is a successful answer. The same
    // missing engine makes the update action fail.
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["service_id"], "vuvaviz");
    EXPECT_EQ(answer.value["action"], "health_check");
    EXPECT_TRUE(answer.value["provider_type"].is_null());
    EXPECT_EQ(answer.value["message"], "Vuvaviz is not running.");
    EXPECT_EQ(answer.value["service"]["id"], "vuvaviz");
}

TEST_F(ManagedServicesCommands, RemovingTheVuvavizIsRefusedWhileAgentsUseIt) {
    auto containers = harness.app().state<containers::runtime::ContainerRuntime>();
    containers::runtime::ContainerInfo attached;
    // An agent counts as attached as soon as this field is set, even with default contents.
    attached.vuvaviz = containers::egress_proxy::VuvavizRuntimeInfo{};
    containers->record_container("agent-1", attached);
    // Recorded as well, but without the field, so the message below says 1 although two containers
    // are known.
    containers->record_container("agent-without-proxy", containers::runtime::ContainerInfo{});
    const auto one =
        call("control_managed_service", {{"serviceId", "vuvaviz"}, {"action", "remove"}});
    ASSERT_FALSE(one.ok);
    EXPECT_EQ(one.value, "Vuvaviz is attached to 1 running agent. Turn Vuvaviz off for those "
                         "agents first.");

    // The second attached agent raises the count to 2 and switches the message to the plural.
    // There is no engine in this fixture, so both refusals also show that the attachment check
    // comes before the engine is needed.
    containers->record_container("agent-2", attached);
    const auto two =
        call("control_managed_service", {{"serviceId", "vuvaviz"}, {"action", "remove"}});
    ASSERT_FALSE(two.ok);
    EXPECT_EQ(two.value, "Vuvaviz is attached to 2 running agents. Turn Vuvaviz off for those "
                         "agents first.");
}

TEST_F(ManagedServicesCommands, AnUpdateWithoutAnEngineSaysWhatItNeeds) {
    const auto answer =
        call("control_managed_service", {{"serviceId", "vuvaviz"}, {"action", "update"}});

    ASSERT_FALSE(answer.ok);
    // The reason after this prefix is left open; it is printed if the comparison fails.
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(
        "Updating Vuvaviz requires a working container runtime. "))
        << answer.value;
}

} // namespace
} // namespace tarn::managed_services
