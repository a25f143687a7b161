#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "platform/json/record.hpp"
#include "platform/runtime/runtime.hpp"

// The live state of each managed runtime as a managed-service record, observed afresh on each
// call: files on disk, a probe of the port, our own process, models and version.
namespace tarn::local_ai {

struct ManagedServiceCapabilities {
    bool start = true;
    bool stop = true;
    bool restart = true;
    bool remove = true;
    bool update = true;
    bool health_check = true;
    bool configure = true;
};

struct ManagedServiceSnapshot {
    std::string id;
    std::string kind;
    std::string name;
    std::optional<std::string> provider_type;
    std::string install_state;
    std::string runtime_state;
    std::string desired_state;
    std::string health_state;
    bool autostart = false;
    bool managed = true;
    std::string runtime_mode;
    std::string consumer_scope;
    std::string base_url;
    std::string health_url;
    std::string process_name;
    std::string install_path;
    std::string data_path;
    std::optional<std::string> version;
    ManagedServiceCapabilities capabilities;
    Json config;
    Json metadata;
    std::optional<std::string> last_error;
};

// Whether the kind's port answers (never probed for MLX).
boost::asio::awaitable<bool> is_provider_service_reachable(platform::runtime::Runtime& runtime,
                                                           LocalAIProviderType kind);

// Whether our own server of the kind must be stopped before its files are replaced.
boost::asio::awaitable<bool>
should_stop_managed_provider_for_update(platform::runtime::Runtime& runtime,
                                        LocalAIProviderType kind);

// Never fails: a failed probe only changes what the record reports.
boost::asio::awaitable<ManagedServiceSnapshot>
managed_local_ai_service_snapshot(platform::runtime::Runtime& runtime, LocalAIProviderType kind);

// Ollama's, then llama.cpp's.
boost::asio::awaitable<std::vector<ManagedServiceSnapshot>>
list_managed_local_ai_services(platform::runtime::Runtime& runtime);

// The installed llama.cpp server's build from "--version" within 3 s; none when it fails.
std::optional<std::string> fetch_llamacpp_version();

// Ollama's /api/ps entries as {context_length, name, size_vram} objects.
Json loaded_models_of(const Json& ps_answer);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::ManagedServiceCapabilities, start, stop, restart, remove, update,
                 health_check, configure);
// More fields than TARN_JSON_RECORD takes.
template <> struct tarn::json::RecordFields<tarn::local_ai::ManagedServiceSnapshot> {
    using S = tarn::local_ai::ManagedServiceSnapshot;
    static constexpr auto list = std::make_tuple(
        field("id", &S::id), field("kind", &S::kind), field("name", &S::name),
        field("provider_type", &S::provider_type), field("install_state", &S::install_state),
        field("runtime_state", &S::runtime_state), field("desired_state", &S::desired_state),
        field("health_state", &S::health_state), field("autostart", &S::autostart),
        field("managed", &S::managed), field("runtime_mode", &S::runtime_mode),
        field("consumer_scope", &S::consumer_scope), field("base_url", &S::base_url),
        field("health_url", &S::health_url), field("process_name", &S::process_name),
        field("install_path", &S::install_path), field("data_path", &S::data_path),
        field("version", &S::version), field("capabilities", &S::capabilities),
        field("config", &S::config), field("metadata", &S::metadata),
        field("last_error", &S::last_error));
};
