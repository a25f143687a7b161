/*
 * Pins the JSON record that describes the Web Search service, and the arguments its container is
 * started with. Engine states are made by hand and passed to the snapshot builders, so no
 * container engine has to run. One test goes through managed_service_snapshot with a runtime path
 * that does not exist, to cover detection that finds nothing.
 */
#include "web/search_service/snapshot.hpp"

#include <gtest/gtest.h>

#include "support/engine_test_run.hpp"

namespace tarn::web::search_service {
namespace {

// A fixed root keeps the expected paths the same on every machine. The other fields keep their
// defaults, which the expected texts below therefore pin as well.
WebSearchService service() {
    WebSearchService s;
    s.root = "/home/u/.vesktarn/web-search";
    return s;
}

TEST(WebSearchSnapshot, AvailableStates) {
    struct Case {
        // Of the four flags after the two names, either of the first two alone is enough for
        // "installed", the third means running and the fourth healthy.
        WebSearchRuntimeAvailable found;
        const char* install;
        const char* runtime;
        const char* health;
        // Held as Json so that nullptr compares equal to a JSON null and a text to a string.
        Json last_error;
    };
    // A container that does not run has health "unknown" and no error. A failed health check
    // counts as an error only while it runs.
    const std::vector<Case> cases = {
        {{"podman", "podman", true, false, false, false},
         "installed",
         "stopped",
         "unknown",
         nullptr},
        {{"podman", "podman", false, true, false, false},
         "installed",
         "stopped",
         "unknown",
         nullptr},
        {{"podman", "podman", false, false, false, false},
         "not_installed",
         "stopped",
         "unknown",
         nullptr},
        {{"podman", "podman", true, true, true, true}, "installed", "running", "healthy", nullptr},
        {{"podman", "podman", true, true, true, false},
         "installed",
         "running",
         "unhealthy",
         "Web Search is running but did not pass its health check."},
    };
    for (const auto& c : cases) {
        const Json snapshot = json::write(build_snapshot_from_status(service(), c.found));
        EXPECT_EQ(snapshot["install_state"], c.install);
        EXPECT_EQ(snapshot["runtime_state"], c.runtime);
        // Compared with the runtime column on purpose: the desired state mirrors the state found.
        EXPECT_EQ(snapshot["desired_state"], c.runtime);
        EXPECT_EQ(snapshot["health_state"], c.health);
        EXPECT_EQ(snapshot["last_error"], c.last_error);
    }
    // Index 3 is the row with all flags set, so a row added before it would change what is
    // compared. Comparing the dumped text also pins the order of the keys, and that base_url and
    // health_url stay empty even for a running service.
    EXPECT_EQ(
        json::write(build_snapshot_from_status(service(), cases[3].found)).dump(),
        R"({"id":"web-search","kind":"search_engine","name":"Web Search","provider_type":null,)"
        R"("install_state":"installed","runtime_state":"running","desired_state":"running",)"
        R"("health_state":"healthy","autostart":false,"managed":true,"runtime_mode":"container",)"
        R"("consumer_scope":"host","base_url":"","health_url":"",)"
        R"("process_name":"vesk-tarn-web-search",)"
        R"("install_path":"/home/u/.vesktarn/web-search/config",)"
        R"("data_path":"/home/u/.vesktarn/web-search/data","version":null,)"
        R"("capabilities":{"start":true,"stop":true,"restart":true,"remove":true,"update":true,)"
        R"("health_check":true,"configure":false},)"
        R"("config":{"engine":"searxng","result_format":"json"},)"
        R"("metadata":{"image":"docker.io/searxng/searxng:latest","json_only":true,)"
        R"("runtime":"podman","source":"tarn_managed_container"},"last_error":null})");
}

TEST(WebSearchSnapshot, WithoutAnEngine) {
    containers::detection::ContainerRuntimeStatus status;
    status.reason = "daemon_unreachable";
    status.provider = "docker";
    status.message = "Docker is not running.";
    // An action of blanks counts as none: last_error below is the message alone, with nothing
    // added to it.
    status.action = "   ";
    const Json snapshot = json::write(build_unavailable_snapshot(service(), status));
    EXPECT_EQ(snapshot["install_state"], "not_installed");
    EXPECT_EQ(snapshot["health_state"], "unhealthy");
    EXPECT_EQ(snapshot["last_error"], "Docker is not running.");
    EXPECT_EQ(snapshot["capabilities"]["start"], false);
    EXPECT_EQ(snapshot["metadata"].dump(),
              R"({"image":"docker.io/searxng/searxng:latest","json_only":true,"runtime":"docker",)"
              R"("runtime_status":"daemon_unreachable","source":"tarn_managed_container"})");
    WebSearchService none = service();
    // The single candidate cannot be run, so detection ends without a provider: the runtime is
    // null and the general advice takes the place of an engine's own message.
    none.runtime_candidates = {"/nonexistent/podman"};
    const Json generic = json::write(managed_service_snapshot(none));
    EXPECT_EQ(generic["last_error"], "Install or start Docker or Podman.");
    EXPECT_EQ(generic["metadata"]["runtime"], nullptr);
    EXPECT_EQ(generic["metadata"]["runtime_status"], "not_found");
    EXPECT_EQ(generic["base_url"], "");
}

TEST(WebSearchRunArgs, FifteenInOrder) {
    const testing::AppEngineNames app_names;
    EXPECT_EQ(build_run_args(service()),
              (std::vector<std::string>{
                  "run", "-d", "--name", "vesk-tarn-web-search", "--label",
                  "vesk-tarn.managed=true", "--label", "vesk-tarn.service=web-search", "-p",
                  "127.0.0.1:11984:8080", "-v", "/home/u/.vesktarn/web-search/config:/etc/searxng",
                  "-v", "/home/u/.vesktarn/web-search/data:/var/cache/searxng",
                  "docker.io/searxng/searxng:latest"}));
}

} // namespace
} // namespace tarn::web::search_service
