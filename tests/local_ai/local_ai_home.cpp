#include "local_ai/local_ai_home.hpp"

#include <fmt/format.h>

#include "local_ai/managed_service_info.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/process.hpp"
#include "support/files.hpp"

namespace tarn::testing {

std::function<void(const Json&)> ProgressRecorder::sink() {
    return [this](const Json& payload) {
        std::lock_guard lock(mutex_);
        events_.push_back(payload);
    };
}

std::vector<Json> ProgressRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

LocalAiHome::LocalAiHome()
    : env_{{"HOME", home_.path().string()},
           {"VESKTARN_GITHUB_API_URL", releases_.api_url()},
           {"VESKTARN_GITHUB_URL", releases_.web_url()}} {}

LocalAiHome::~LocalAiHome() {
    for (const auto kind :
         {local_ai::LocalAIProviderType::Ollama, local_ai::LocalAIProviderType::Llamacpp}) {
        const auto executable = local_ai::managed_binary_path_for_provider(kind);
        (void)run(local_ai::terminate_provider_managed_processes(harness_.app().runtime(), kind,
                                                                 executable));
    }
}

std::optional<int> LocalAiHome::recorded_pid(const std::string& file) const {
    const auto path = state() / "local-ai" / "pids" / file;
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return std::stoi(read_file(path));
}

} // namespace tarn::testing
