/*
 * Replaces the service's container and puts the old one back when the new one does not become
 * healthy. start_service looks at the detection result first and calls replace_container unless
 * the service already runs and answers its health check. The replacement moves an existing
 * container aside, lays out the files, runs a new container and polls its health address. The old
 * container is deleted after that poll succeeds, so the order of these steps is what keeps a way
 * back. All calls block the calling thread.
 */
#include "web/search_service/control.hpp"

#include <thread>

#include <fmt/format.h>

#include "containers/engine/engine_commands.hpp"
#include "platform/http/client.hpp"
#include "platform/random/uuid.hpp"
#include "web/search_service/layout.hpp"

namespace tarn::web::search_service {

namespace {

// Dropping the hyphens turns a UUID such as 550e8400-e29b-41d4-a716-446655440000 into 32 hex
// digits. A new one for each call keeps the name from colliding with a backup left by an earlier
// replacement.
std::string backup_name(const WebSearchService& service) {
    std::string suffix;
    for (const char c : platform::random::new_uuid_v4()) {
        if (c != '-') {
            suffix += c;
        }
    }
    return fmt::format("{}-backup-{}", service.container_name, suffix);
}

// Expects the container name to be free, since the engine refuses to create a second container
// under a name in use.
Status start_fresh_container(const WebSearchService& service, const std::string& runtime_bin) {
    // The folders and settings.yml must exist before the run, because build_run_args mounts both
    // folders into the container.
    TARN_CHECK(ensure_service_layout(service.root));
    auto run = containers::engine::run_engine(runtime_bin, build_run_args(service),
                                              containers::engine::kAsLongAsItTakes);
    // No result at all and a run that ended in failure are separate cases: the first carries the
    // call's own error, the second the details taken from the command's output.
    if (!run) {
        return fail(fmt::format("Failed to start Web Search container: {}", run.error()));
    }
    if (!run->success()) {
        return fail(fmt::format("Failed to start Web Search container: {}",
                                containers::engine::command_output_details(*run)));
    }
    return {};
}

Status wait_for_health(const WebSearchService& service) {
    // The optional lets the client be constructed inside the try block and still live on for the
    // polling loop, which reuses it for each request.
    std::optional<platform::http::Client> client;
    try {
        client.emplace();
    } catch (const std::exception& error) {
        return fail(fmt::format("Failed to create Web Search client: {}", error.what()));
    }
    const auto deadline = std::chrono::steady_clock::now() + service.health_deadline;
    // The deadline is checked only before an attempt. With the default 20 s, an attempt begun at
    // 19.8 s may still use its own 15 s timeout, so a failure can take about 35 s to be reported.
    while (std::chrono::steady_clock::now() < deadline) {
        platform::http::Request request;
        request.url = health_url(service);
        request.timeout = std::chrono::seconds(15);
        request.proxy = platform::http::Proxy{};
        auto exchange = client->start(request);
        const auto head = exchange->wait_head();
        // A missing response head or a status outside 200 to 299 is no final failure here, as a
        // container that has just started may not be listening yet.
        if (head && head->status >= 200 && head->status <= 299) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return fail("Web Search did not become healthy in time.");
}

// Puts the previous container back under its name; outcomes are not examined.
void restore_previous(const WebSearchService& service, const std::string& runtime_bin,
                      const std::string& backup, bool was_running) {
    (void)rename_named_container(runtime_bin, backup, service.container_name);
    // A container that was stopped before the replacement stays stopped.
    if (was_running) {
        (void)containers::engine::run_engine(runtime_bin, {"start", service.container_name});
    }
}

} // namespace

Status replace_container(const WebSearchService& service, const std::string& runtime_bin) {
    TARN_TRY(existed, container_exists(service, runtime_bin));
    bool was_running = false;
    if (existed) {
        TARN_TRY(running, container_running(service, runtime_bin));
        was_running = running;
    }
    const std::string backup = backup_name(service);
    if (existed) {
        // A container made from the same settings holds the same host port, so it has to stop
        // before the new one can bind it. The rename then frees the name.
        if (was_running) {
            TARN_CHECK(stop_named_container(runtime_bin, service.container_name));
        }
        TARN_CHECK(rename_named_container(runtime_bin, service.container_name, backup));
    }
    if (auto started = start_fresh_container(service, runtime_bin); !started) {
        if (existed) {
            restore_previous(service, runtime_bin, backup, was_running);
        }
        return started;
    }
    // The unhealthy container has to be removed first, because the backup can't take its name back
    // while that name is in use.
    if (auto healthy = wait_for_health(service); !healthy) {
        (void)remove_named_container(runtime_bin, service.container_name);
        if (existed) {
            restore_previous(service, runtime_bin, backup, was_running);
        }
        return healthy;
    }
    if (existed) {
        (void)remove_named_container(runtime_bin, backup);
    }
    return {};
}

Result<std::string> start_service(const WebSearchService& service) {
    TARN_TRY(detection, detect_runtime_status(service));
    if (const auto* status =
            std::get_if<containers::detection::ContainerRuntimeStatus>(&detection)) {
        return fail(status->required_message("Starting Web Search"));
    }
    const auto& found = std::get<WebSearchRuntimeAvailable>(detection);
    // Either one is enough to go on: an image alone can be run, and a container whose image is
    // gone still passes this check.
    if (!found.image_installed && !found.container_exists) {
        return fail("Web Search is not installed yet. Install latest first.");
    }
    // A container that runs without passing its health check falls through and is replaced, and a
    // stopped one is created anew.
    if (found.container_running && found.healthy) {
        return std::string("Web Search is already running.");
    }
    TARN_CHECK(replace_container(service, found.runtime_bin));
    return std::string("Web Search started.");
}

} // namespace tarn::web::search_service
