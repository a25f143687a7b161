/*
 * Computes where the local model runtimes, their models and pid files lie. The paths build on one
 * state folder, so a change there moves everything at once. Nothing is created here; callers make
 * the folders they need.
 */
#include "local_ai/paths.hpp"

#include <system_error>

#include "platform/shell/platform_paths.hpp"

namespace tarn::local_ai {

std::filesystem::path get_app_state_dir() {
    const auto home = platform::shell::user_home_dir();
    return (home ? *home : std::filesystem::temp_directory_path()) / ".vesktarn";
}

std::filesystem::path get_local_ai_dir() {
    return get_app_state_dir() / "local-ai";
}

std::filesystem::path get_ollama_binary_path() {
    return get_local_ai_dir() / "ollama";
}

// Lies inside the folder the Ollama payload is installed into, so the name has to stay in that
// code's preserved list.
std::filesystem::path get_ollama_models_dir() {
    return get_local_ai_dir() / "models";
}

std::filesystem::path get_llamacpp_dir() {
    return get_local_ai_dir() / "llama-cpp";
}

std::filesystem::path get_llamacpp_binary_path() {
    return get_llamacpp_dir() / "vesk-tarn-ai-cpp";
}

// A sibling of local-ai, not a part of it, so removing runtime entries there does not touch these
// models.
std::filesystem::path get_llamacpp_models_dir() {
    return get_app_state_dir() / "models-llamacpp";
}

std::filesystem::path get_mlx_bundle_dir_for_record() {
    return get_local_ai_dir() / "mlx";
}

std::filesystem::path managed_binary_path_for_provider(LocalAIProviderType kind) {
    switch (kind) {
    case LocalAIProviderType::Ollama:
        return get_ollama_binary_path();
    case LocalAIProviderType::Mlx:
        return get_mlx_bundle_dir_for_record() / "vesk-mlx-oriel";
    case LocalAIProviderType::Llamacpp:
        break;
    }
    return get_llamacpp_binary_path();
}

// Kinds other than Ollama and Mlx share the last name.
std::filesystem::path managed_pid_path(LocalAIProviderType kind) {
    const char* name = kind == LocalAIProviderType::Ollama ? "ollama.pid"
                       : kind == LocalAIProviderType::Mlx  ? "mlx.pid"
                                                           : "llamacpp.pid";
    return get_local_ai_dir() / "pids" / name;
}

bool has_llamacpp_binary_installed() {
    std::error_code error;
    return std::filesystem::exists(get_llamacpp_binary_path(), error);
}

} // namespace tarn::local_ai
