/*
 * Runs the Web Search actions and its snapshot against a service that has no container engine.
 * Actions that need an engine must fail with a message saying what was being attempted, while the
 * snapshot must still be produced and report the service as not installed. Both tests get their
 * service from the same helper, on a temporary root.
 */
#include "managed_services/web_search_actions.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "web/search_service/snapshot.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;
using service_records::ManagedServiceInstallState;
namespace {

// A Web Search service whose engine cannot be found.
web::search_service::WebSearchService engineless(const testing::TempDir& root) {
    web::search_service::WebSearchService service;
    service.container_name = "vesk-tarn-web-search-test-none";
    service.root = root.path();
    // Replaces the candidate list instead of adding to it, so an engine installed on the machine
    // is not picked up and no real container is touched.
    service.runtime_candidates = {"/nonexistent/podman"};
    return service;
}

TEST(WebSearchActions, WithoutAnEngineEveryActionNamesWhatItWasDoing) {
    testing::TempDir root;
    const auto service = engineless(root);
    // Update is described as setting up, so the label does not simply follow the action's name.
    const std::pair<ManagedServiceAction, const char*> labels[] = {
        {ManagedServiceAction::Start, "Starting Web Search"},
        {ManagedServiceAction::Stop, "Stopping Web Search"},
        {ManagedServiceAction::Remove, "Removing Web Search"},
        {ManagedServiceAction::Update, "Setting up Web Search"},
        {ManagedServiceAction::HealthCheck, "Checking Web Search"},
    };
    for (const auto& [action, label] : labels) {
        const auto result = control_web_search_service(service, action);
        ASSERT_FALSE(result) << label;
        EXPECT_TRUE(result.error().starts_with(std::string(label) +
                                               " requires a working container runtime. "))
            << result.error();
    }
    // Cancel is refused for its own reason, with no mention of the missing engine.
    EXPECT_EQ(control_web_search_service(service, ManagedServiceAction::Cancel).error(),
              "Web Search has nothing to stop.");
}

TEST(WebSearchActions, TheSnapshotWithoutAnEngineIsTheSharedRecordOfTheService) {
    testing::TempDir root;
    const auto snapshot = web::search_service::managed_service_snapshot(engineless(root));
    EXPECT_EQ(snapshot.id, "web-search");
    EXPECT_EQ(snapshot.name, "Web Search");
    // Prints the recorded error on failure, to show why the state differs.
    EXPECT_EQ(snapshot.install_state, ManagedServiceInstallState::NotInstalled)
        << snapshot.last_error.value_or("");
}

} // namespace
} // namespace tarn::managed_services
