#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "containers/detection/status.hpp"
#include "platform/result.hpp"

// The Web Search container: its run arguments, engine commands, health probe and detection.
namespace tarn::web::search_service {

inline constexpr const char* kContainerName = "vesk-tarn-web-search";
inline constexpr const char* kWebSearchImage = "docker.io/searxng/searxng:latest";
inline constexpr std::uint16_t kHostPort = 11984;
inline constexpr std::uint16_t kContainerPort = 8080;

// Where the service lives; tests use their own names, port and folder.
struct WebSearchService {
    std::string container_name = kContainerName;
    std::string image = kWebSearchImage;
    std::uint16_t host_port = kHostPort;
    std::filesystem::path root;
    std::vector<std::string> runtime_candidates;
    std::chrono::milliseconds health_deadline{20'000};
};

// The service as the application runs it, its folder under the home folder.
WebSearchService default_web_search_service();

struct WebSearchRuntimeAvailable {
    std::string runtime_bin;
    std::string provider;
    bool image_installed = false;
    bool container_exists = false;
    bool container_running = false;
    bool healthy = false;
};
// The engine status when no engine can be used, else what was found.
using WebSearchRuntimeDetection =
    std::variant<containers::detection::ContainerRuntimeStatus, WebSearchRuntimeAvailable>;

// "http://127.0.0.1:{port}" and its health address.
std::string service_base_url(const WebSearchService& service);
std::string health_url(const WebSearchService& service);

std::vector<std::string> build_run_args(const WebSearchService& service);

// Errors: "Failed to inspect Web Search container: {}".
Result<bool> container_exists(const WebSearchService& service, const std::string& runtime_bin);
// Errors: "Failed to inspect Web Search runtime state: {}".
Result<bool> container_running(const WebSearchService& service, const std::string& runtime_bin);
// Errors: "Failed to inspect Web Search image: {}".
Result<bool> image_installed(const WebSearchService& service, const std::string& runtime_bin);
// A container already gone (or stopped) counts as done.
Status stop_named_container(const std::string& runtime_bin, const std::string& name);
Status remove_named_container(const std::string& runtime_bin, const std::string& name);
Status rename_named_container(const std::string& runtime_bin, const std::string& from,
                              const std::string& to);

// One GET of the health address within 5 s answering 2xx.
bool is_service_healthy(const WebSearchService& service);

// Blocking: the engine, then image, container, running state and health.
Result<WebSearchRuntimeDetection> detect_runtime_status(const WebSearchService& service);

} // namespace tarn::web::search_service
