#include "local_ai/paths.hpp"

#include <system_error>

#include "platform/shell/platform_paths.hpp"

namespace tarn::local_ai {

std::filesystem::path get_app_state_dir() {
    const auto home = platform::shell::user_home_dir();
    return (home ? *home : std::filesystem::temp_directory_path()) / ".vesktarn";
}

std::filesystem::path get_llamacpp_dir() {
    return get_app_state_dir() / "local-ai" / "llama-cpp";
}

std::filesystem::path get_llamacpp_models_dir() {
    return get_app_state_dir() / "models-llamacpp";
}

bool has_llamacpp_binary_installed() {
    std::error_code error;
    return std::filesystem::exists(get_llamacpp_dir() / "vesk-tarn-ai-cpp", error);
}

} // namespace tarn::local_ai
