#include "managed_services/web_search_actions.hpp"

#include <fmt/format.h>

#include "containers/engine/engine_commands.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "web/search_service/control.hpp"
#include "web/search_service/layout.hpp"
#include "web/search_service/snapshot.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;
using service_records::ManagedServiceControlResult;

namespace {

namespace search = web::search_service;
using search::WebSearchRuntimeAvailable;
using search::WebSearchService;

constexpr const char* kAlreadyRunning = "Web Search is already running.";

// The detection with a working engine, or why the action cannot run.
Result<WebSearchRuntimeAvailable> detect(const WebSearchService& service, std::string_view label) {
    TARN_TRY(detection, search::detect_runtime_status(service));
    if (const auto* missing =
            std::get_if<containers::detection::ContainerRuntimeStatus>(&detection)) {
        return fail(missing->required_message(label));
    }
    return std::get<WebSearchRuntimeAvailable>(std::move(detection));
}

std::string trimmed(const std::string& output) {
    return std::string(
        platform::text::trim_unicode_whitespace(platform::text::replace_invalid_utf8(output)));
}

// Stops a running container and checks that it stopped.
Status stop_container(const WebSearchService& service, const std::string& runtime_bin) {
    TARN_CHECK(search::stop_named_container(runtime_bin, service.container_name));
    TARN_TRY(running, search::container_running(service, runtime_bin));
    if (running) {
        return fail("Web Search did not stop cleanly.");
    }
    return {};
}

Result<std::string> stop_service(const WebSearchService& service) {
    TARN_TRY(found, detect(service, "Stopping Web Search"));
    if (!found.container_exists || !found.container_running) {
        return std::string("Web Search is already stopped.");
    }
    TARN_CHECK(stop_container(service, found.runtime_bin));
    return std::string("Web Search stopped.");
}

Result<std::string> restart_service(const WebSearchService& service) {
    TARN_TRY(started, search::start_service(service));
    if (started == kAlreadyRunning) {
        TARN_TRY(found, detect(service, "Restarting Web Search"));
        TARN_CHECK(search::replace_container(service, found.runtime_bin));
    }
    return std::string("Web Search restarted.");
}

Result<std::string> remove_service(const WebSearchService& service) {
    TARN_TRY(found, detect(service, "Removing Web Search"));
    if (found.container_running) {
        TARN_CHECK(stop_container(service, found.runtime_bin));
    }
    if (found.container_exists) {
        TARN_CHECK(search::remove_named_container(found.runtime_bin, service.container_name));
    }
    if (found.image_installed) {
        auto removed =
            containers::engine::run_engine(found.runtime_bin, {"image", "rm", "-f", service.image});
        if (!removed) {
            return fail(fmt::format("Failed to remove Web Search image: {}", removed.error()));
        }
        const std::string output = trimmed(removed->standard_error);
        if (!removed->success() &&
            platform::text::ascii_lower(output).find("no such image") == std::string::npos) {
            return fail(fmt::format("Failed to remove Web Search image: {}", output));
        }
    }
    return std::string("Web Search removed.");
}

Result<std::string> install_or_update_service(const WebSearchService& service) {
    TARN_TRY(found, detect(service, "Setting up Web Search"));
    TARN_CHECK(search::ensure_service_layout(service.root));
    auto pulled = containers::engine::run_engine(found.runtime_bin, {"pull", service.image},
                                                     containers::engine::kAsLongAsItTakes);
    if (!pulled) {
        return fail(fmt::format("Failed to pull Web Search image: {}", pulled.error()));
    }
    if (!pulled->success()) {
        std::string details = trimmed(pulled->standard_error);
        if (details.empty()) {
            details = trimmed(pulled->standard_output);
        }
        return fail(fmt::format("Failed to pull Web Search image: {}", details));
    }
    if (found.container_running) {
        TARN_CHECK(search::replace_container(service, found.runtime_bin));
        return std::string("Web Search updated and restarted.");
    }
    if (found.container_exists) {
        TARN_CHECK(search::remove_named_container(found.runtime_bin, service.container_name));
    }
    return std::string(found.image_installed ? "Web Search updated." : "Web Search installed.");
}

Result<std::string> health_check_service(const WebSearchService& service) {
    TARN_TRY(found, detect(service, "Checking Web Search"));
    if (!found.image_installed && !found.container_exists) {
        return fail("Web Search is not installed yet.");
    }
    if (!found.container_running) {
        return fail("Web Search is not running.");
    }
    if (!search::is_service_healthy(service)) {
        return fail("Health check could not reach the service.");
    }
    return std::string("Web Search is healthy.");
}

Result<std::string> apply(const WebSearchService& service, ManagedServiceAction action) {
    switch (action) {
    case ManagedServiceAction::Start:
        return search::start_service(service);
    case ManagedServiceAction::Stop:
        return stop_service(service);
    case ManagedServiceAction::Restart:
        return restart_service(service);
    case ManagedServiceAction::Remove:
        return remove_service(service);
    case ManagedServiceAction::Update:
        return install_or_update_service(service);
    case ManagedServiceAction::HealthCheck:
        return health_check_service(service);
    case ManagedServiceAction::Cancel:
        break;
    }
    return fail("Web Search has nothing to stop.");
}

} // namespace

Result<ManagedServiceControlResult> control_web_search_service(const WebSearchService& service,
                                                               ManagedServiceAction action) {
    TARN_TRY(message, apply(service, action));
    return ManagedServiceControlResult{"web-search", action, std::nullopt, std::move(message),
                                       search::managed_service_snapshot(service)};
}

} // namespace tarn::managed_services
