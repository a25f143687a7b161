/*
 * Describes the container to the engine's command line and reads its state back. Each query or
 * change is one engine command, whose exit status, output or error text is turned into a result.
 * detect_runtime_status chains the queries: it finds an engine, then asks about the image, the
 * container, its running state and its health, each step using the engine binary found first. The
 * same WebSearchService supplies the name, port and folders throughout, so the run arguments and
 * the health address agree.
 */
#include "web/search_service/runtime.hpp"

#include <sstream>

#include <fmt/format.h>

#include "containers/detection/detect.hpp"
#include "containers/engine/engine_commands.hpp"
#include "platform/http/client.hpp"
#include "platform/text/ascii.hpp"
#include "product/engine_names.hpp"
#include "web/search_service/layout.hpp"

namespace tarn::web::search_service {

namespace engine = containers::engine;
using platform::process::ProgramExit;

namespace {

std::string trimmed(const std::string& text) {
    return std::string(platform::text::trim(text));
}

// Only the error text is lowered, so the fragment must be given in lower case to match.
bool error_mentions(const ProgramExit& exit, std::string_view fragment) {
    return platform::text::ascii_lower(exit.standard_error).find(fragment) != std::string::npos;
}

} // namespace

// The container and image names pass through the product's naming functions, so they may differ
// from the constants; code that talks to the engine should use the fields of the service.
WebSearchService default_web_search_service() {
    WebSearchService service;
    service.container_name = product::engine_object_name(kContainerName);
    service.image = product::engine_image_name(kWebSearchImage);
    service.root = service_root_dir();
    service.runtime_candidates = containers::detection::runtime_candidates();
    return service;
}

std::string service_base_url(const WebSearchService& service) {
    return fmt::format("http://127.0.0.1:{}", service.host_port);
}

std::string health_url(const WebSearchService& service) {
    return service_base_url(service) + "/healthz";
}

std::vector<std::string> build_run_args(const WebSearchService& service) {
    std::vector<std::string> arguments = {
        "run",     "-d",
        "--name",  service.container_name,
        "--label", "vesk-tarn.managed=true",
        "--label", "vesk-tarn.service=web-search",
        "-p",      fmt::format("127.0.0.1:{}:{}", service.host_port, kContainerPort),
        "-v",      fmt::format("{}:/etc/searxng", service_config_dir(service.root).string()),
        "-v",      fmt::format("{}:/var/cache/searxng", service_data_dir(service.root).string())};
    // These must go in before the image: the engine takes whatever follows the image name as the
    // command for the container, not as its own options.
    const auto labels = product::engine_test_run_labels();
    arguments.insert(arguments.end(), labels.begin(), labels.end());
    arguments.push_back(service.image);
    return arguments;
}

Result<bool> container_exists(const WebSearchService& service, const std::string& runtime_bin) {
    // The -a flag includes stopped containers. The ^ and $ anchors matter because the name filter
    // otherwise matches parts of names, such as the backups that begin with the same text.
    auto run = engine::run_engine(runtime_bin, {"ps", "-a", "--filter",
                                                fmt::format("name=^{}$", service.container_name),
                                                "--format", "{{.Names}}"});
    if (!run) {
        return fail(fmt::format("Failed to inspect Web Search container: {}", run.error()));
    }
    // A listing that exits with failure reads as no container, while a command that gave no result
    // is an error.
    if (!run->success()) {
        return false;
    }
    std::istringstream lines(run->standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (trimmed(line) == service.container_name) {
            return true;
        }
    }
    return false;
}

// A failed inspect, as for a missing container, gives false. The output is trimmed because the
// engine ends it with a line break.
Result<bool> container_running(const WebSearchService& service, const std::string& runtime_bin) {
    auto run = engine::run_engine(runtime_bin,
                                  {"inspect", "-f", "{{.State.Running}}", service.container_name});
    if (!run) {
        return fail(fmt::format("Failed to inspect Web Search runtime state: {}", run.error()));
    }
    return run->success() && trimmed(run->standard_output) == "true";
}

// The exit status alone is the answer; the printed image details are not read.
Result<bool> image_installed(const WebSearchService& service, const std::string& runtime_bin) {
    auto run = engine::run_engine(runtime_bin, {"image", "inspect", service.image});
    if (!run) {
        return fail(fmt::format("Failed to inspect Web Search image: {}", run.error()));
    }
    return run->success();
}

Status stop_named_container(const std::string& runtime_bin, const std::string& name) {
    // The engine gives the container 5 seconds to end by itself before it kills it.
    auto run = engine::run_engine(runtime_bin, {"stop", "-t", "5", name});
    if (!run) {
        return fail(fmt::format("Failed to stop Web Search container: {}", run.error()));
    }
    if (run->success() || error_mentions(*run, "no such container") ||
        error_mentions(*run, "not running")) {
        return {};
    }
    return fail(
        fmt::format("Failed to stop Web Search container: {}", trimmed(run->standard_error)));
}

Status remove_named_container(const std::string& runtime_bin, const std::string& name) {
    // With -f a running container is removed too, so no stop is needed first.
    auto run = engine::run_engine(runtime_bin, {"rm", "-f", name});
    if (!run) {
        return fail(fmt::format("Failed to remove Web Search container: {}", run.error()));
    }
    if (run->success() || error_mentions(*run, "no such container")) {
        return {};
    }
    return fail(
        fmt::format("Failed to remove Web Search container: {}", trimmed(run->standard_error)));
}

// Unlike stopping and removing, a missing container is an error here, because callers need the
// container to exist under its new name afterwards.
Status rename_named_container(const std::string& runtime_bin, const std::string& from,
                              const std::string& to) {
    auto run = engine::run_engine(runtime_bin, {"rename", from, to});
    if (!run) {
        return fail(fmt::format("Failed to rename Web Search container: {}", run.error()));
    }
    if (run->success()) {
        return {};
    }
    return fail(
        fmt::format("Failed to rename Web Search container: {}", trimmed(run->standard_error)));
}

// Exceptions, a missing response head and statuses outside 200 to 299 all read as unhealthy, so
// callers can't tell a refused connection from an error status.
bool is_service_healthy(const WebSearchService& service) {
    try {
        platform::http::Client client;
        platform::http::Request request;
        request.url = health_url(service);
        request.timeout = std::chrono::seconds(5);
        request.proxy = platform::http::Proxy{};
        auto exchange = client.start(request);
        const auto head = exchange->wait_head();
        return head && head->status >= 200 && head->status <= 299;
    } catch (const std::exception&) {
        return false;
    }
}

Result<WebSearchRuntimeDetection> detect_runtime_status(const WebSearchService& service) {
    const auto status =
        containers::detection::detect_container_runtime_status(service.runtime_candidates);
    const auto detected = status.detected_runtime();
    if (!detected) {
        return WebSearchRuntimeDetection{status};
    }
    // Only the binary and the provider are set here; the four flags start as false and keep that
    // value for steps that are skipped.
    WebSearchRuntimeAvailable found{detected->runtime_bin, detected->provider};
    TARN_TRY(image, image_installed(service, found.runtime_bin));
    found.image_installed = image;
    TARN_TRY(exists, container_exists(service, found.runtime_bin));
    found.container_exists = exists;
    // Without a container the running state is not queried and stays false.
    if (exists) {
        TARN_TRY(running, container_running(service, found.runtime_bin));
        found.container_running = running;
    }
    // The probe is made only for a running container, which spares a stopped one the wait of up to
    // 5 seconds and keeps another program on that port from counting as healthy.
    found.healthy = found.container_running && is_service_healthy(service);
    return WebSearchRuntimeDetection{found};
}

} // namespace tarn::web::search_service
