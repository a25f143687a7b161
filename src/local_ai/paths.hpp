#pragma once

#include <filesystem>

// Where the managed local model runtimes live. The functions only compute paths or look.
namespace tarn::local_ai {

// ".vesktarn" in the home folder, or in the temporary folder without one.
std::filesystem::path get_app_state_dir();

// "local-ai/llama-cpp" below the state folder.
std::filesystem::path get_llamacpp_dir();

// "models-llamacpp" below the state folder: the GGUF models, by owner and repository.
std::filesystem::path get_llamacpp_models_dir();

// Whether "vesk-tarn-ai-cpp" exists in the llama.cpp folder (a link is followed).
bool has_llamacpp_binary_installed();

} // namespace tarn::local_ai
