/*
 * Asks the known local endpoints in turn which models they serve and gathers those that answer
 * into one status. To this it adds whether the managed binary is installed, the hardware details
 * and the managed service's own information. The probes run one after another, so the list has a
 * fixed order and the waiting times add up.
 */
#include "local_ai/detection.hpp"

#include <fmt/format.h>

#include "local_ai/http.hpp"
#include "local_ai/log.hpp"
#include "local_ai/paths.hpp"

namespace tarn::local_ai {

namespace {

// The constant `true` fits because a service is built here only after its model listing succeeded.
LocalAIService build_local_ai_service(std::string name, std::string provider_type,
                                      std::string endpoint, std::vector<std::string> models) {
    return {std::move(name), std::move(provider_type), true, std::move(endpoint),
            std::move(models)};
}

} // namespace

boost::asio::awaitable<LocalAIStatus> detect_local_ai(platform::runtime::Runtime& runtime) {
    log_local_ai_info("detecting local AI services");
    LocalAIStatus status;
    const std::string ollama(kOllamaBaseUrl);
    // The test is on the request's outcome, not on the list, so a service that answers with no
    // models is still listed.
    if (auto models = co_await list_ollama_models(runtime, ollama)) {
        status.services.push_back(build_local_ai_service("Ollama", "ollama", ollama, *models));
    }
    const std::string vesk(kVeskBaseUrl);
    const std::string vesk_label = "Vesk";
    // The Ollama listing is tried first and the OpenAI-compatible one only if it fails, so this
    // endpoint adds at most one entry; the second text records which listing worked.
    if (auto models = co_await list_ollama_models(runtime, vesk)) {
        status.services.push_back(build_local_ai_service("Vesk", "ollama", vesk, *models));
    } else if (auto openai = co_await list_openai_compatible_models(runtime, vesk, vesk_label)) {
        log_local_ai_info(
            fmt::format("detected Vesk service at {} via OpenAI-compatible model listing", vesk));
        status.services.push_back(build_local_ai_service("Vesk", "openai", vesk, *openai));
    }
    const std::string llamacpp(kLlamacppBaseUrl);
    const std::string llamacpp_label = "Local AI";
    if (auto models = co_await list_openai_compatible_models(runtime, llamacpp, llamacpp_label)) {
        status.services.push_back(build_local_ai_service("Local AI", "openai", llamacpp, *models));
    }
    // Independent of the probes: the binary can be installed while no service answers.
    status.has_binary = has_llamacpp_binary_installed();
    // lspci is waited for on the blocking pool.
    auto hardware = co_await runtime.run_blocking([] { return detect_hardware_info(); });
    status.hardware = std::move(hardware);
    log_local_ai_info(fmt::format("local AI detection finished: {} service(s), managed binary "
                                  "present={}, default_provider=LlamaCpp",
                                  status.services.size(), status.has_binary));
    status.managed_service = managed_service_info_for_provider(status.default_provider_type);
    co_return status;
}

} // namespace tarn::local_ai
