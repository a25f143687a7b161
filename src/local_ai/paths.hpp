#pragma once

#include <filesystem>

#include "local_ai/managed_service_info.hpp"

// Where the managed local model runtimes live. The functions only compute paths or look.
namespace tarn::local_ai {

// ".vesktarn" in the home folder, or in the temporary folder without one.
std::filesystem::path get_app_state_dir();

// "local-ai" below the state folder: the Ollama payload, its settings, pid files and llama.cpp.
std::filesystem::path get_local_ai_dir();
std::filesystem::path get_ollama_binary_path();
std::filesystem::path get_ollama_models_dir();
// "local-ai/llama-cpp" below the state folder.
std::filesystem::path get_llamacpp_dir();
std::filesystem::path get_llamacpp_binary_path();
// "models-llamacpp" below the state folder.
std::filesystem::path get_llamacpp_models_dir();
std::filesystem::path get_mlx_bundle_dir_for_record();

// The kind's server executable and its pid file.
std::filesystem::path managed_binary_path_for_provider(LocalAIProviderType kind);
std::filesystem::path managed_pid_path(LocalAIProviderType kind);

// Whether "vesk-tarn-ai-cpp" exists in the llama.cpp folder (a link is followed).
bool has_llamacpp_binary_installed();

} // namespace tarn::local_ai
