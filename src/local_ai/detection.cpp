#include "local_ai/detection.hpp"

#include "local_ai/paths.hpp"
#include "platform/log/logger.hpp"

namespace tarn::local_ai {

namespace {

constexpr std::string_view kLogTarget = "local_ai";

} // namespace

LocalAIStatus detect_local_ai() {
    TARN_LOG_INFO(kLogTarget, "[local-ai] detecting local AI services");
    LocalAIStatus status;
    status.has_binary = has_llamacpp_binary_installed();
    status.hardware = detect_hardware_info();
    TARN_LOG_INFO(kLogTarget,
                  "[local-ai] local AI detection finished: {} service(s), managed binary "
                  "present={}, default_provider=LlamaCpp",
                  status.services.size(), status.has_binary);
    status.managed_service = managed_service_info_for_provider(status.default_provider_type);
    return status;
}

} // namespace tarn::local_ai
