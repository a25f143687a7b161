/*
 * Keeps one constant descriptor per local runtime and derives from it the service record, the id
 * lookup and the JSON form of the provider type. descriptor_of is the central step: the record
 * builder, kind_name and the id lookup go through it, and the JSON codec reaches it by way of
 * kind_name. Nothing here probes a server or looks at the disk; the paths are only put together.
 */
#include "local_ai/managed_service_info.hpp"

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

// The views point at string literals, which live as long as the program, so copies and views
// handed out stay valid.
struct Descriptor {
    std::string_view id;
    std::string_view name;
    // Also the provider type's spelling in JSON through kind_name, so changing it makes values
    // written earlier unreadable.
    std::string_view engine;
    std::string_view base_url;
    // Appended directly to base_url, so it begins with a slash and base_url ends without one.
    std::string_view health_path;
    std::string_view process_name;
    std::string_view install_dir; // below the state folder
    std::string_view data_dir;    // below the state folder
};

constexpr Descriptor kOllama{
    "local-ai-ollama", "Local AI - Ollama", "ollama",         "http://127.0.0.1:11434", "/api/tags",
    "ollama",          "local-ai",          "local-ai/models"};
constexpr Descriptor kMlx{"local-ai-mlx",           "Local AI - MLX", "mlx",
                          "http://127.0.0.1:11973", "/health",        "vesk-mlx-oriel",
                          "local-ai/mlx",           "models-mlx"};
// The server is started on this same port by serve_command in llamacpp_runtime.cpp; the two must
// agree.
constexpr Descriptor kLlamacpp{
    "local-ai-llamacpp", "Local AI - LLaMA.cpp", "llamacpp",           "http://127.0.0.1:11454",
    "/health",           "vesk-tarn-ai-cpp",     "local-ai/llama-cpp", "models-llamacpp"};

// Returns a reference to a constant, never to a temporary. The llama.cpp case leaves the switch
// for the final return, so every path yields a descriptor, and without a default label a compiler
// can warn about an enumerator that was added but not handled.
const Descriptor& descriptor_of(LocalAIProviderType kind) {
    switch (kind) {
    case LocalAIProviderType::Ollama:
        return kOllama;
    case LocalAIProviderType::Mlx:
        return kMlx;
    case LocalAIProviderType::Llamacpp:
        break;
    }
    return kLlamacpp;
}

// The argument must be relative, since joining an absolute path would discard the state folder.
// Invalid UTF-8 is replaced because the result ends up in JSON text; use it for display, not to
// open files.
std::string state_path(std::string_view below) {
    return platform::text::replace_invalid_utf8((get_app_state_dir() / below).string());
}

} // namespace

// The version stays empty here, as the descriptor knows nothing of what is installed.
LocalAIManagedServiceInfo managed_service_info_for_provider(LocalAIProviderType kind) {
    const Descriptor& descriptor = descriptor_of(kind);
    const std::string base_url(descriptor.base_url);
    return {
        .id = std::string(descriptor.id),
        .kind = "local_ai",
        .name = std::string(descriptor.name),
        .provider_type = kind,
        .engine = std::string(descriptor.engine),
        .base_url = base_url,
        .health_url = base_url + std::string(descriptor.health_path),
        .process_name = std::string(descriptor.process_name),
        .install_path = state_path(descriptor.install_dir),
        .data_path = state_path(descriptor.data_dir),
        .version = std::nullopt,
        .autostart = true,
    };
}

std::string_view kind_name(LocalAIProviderType kind) {
    return descriptor_of(kind).engine;
}

std::string_view display_name(LocalAIProviderType kind) {
    switch (kind) {
    case LocalAIProviderType::Ollama:
        return "Ollama";
    case LocalAIProviderType::Mlx:
        return "MLX";
    case LocalAIProviderType::Llamacpp:
        break;
    }
    return "LLaMA.cpp";
}

Result<LocalAIProviderType> provider_type_for_managed_service_id(std::string_view id) {
    // MLX is recognized too, although supported_managed_local_ai_provider_types leaves it out. A
    // new enumerator must be added to this list and to the one in the codec's read.
    for (const auto kind :
         {LocalAIProviderType::Ollama, LocalAIProviderType::Mlx, LocalAIProviderType::Llamacpp}) {
        if (descriptor_of(kind).id == id) {
            return kind;
        }
    }
    return fail(fmt::format("Unknown managed service: {}", id));
}

std::string local_ai_external_endpoint_conflict_message(LocalAIProviderType kind) {
    return fmt::format(
        "{} is already running outside Tarn. Stop it before starting the Tarn-managed service.",
        display_name(kind));
}

std::vector<LocalAIProviderType> supported_managed_local_ai_provider_types() {
    return {LocalAIProviderType::Ollama, LocalAIProviderType::Llamacpp};
}

} // namespace tarn::local_ai

namespace tarn::json {

Result<local_ai::LocalAIProviderType>
Codec<local_ai::LocalAIProviderType>::read(const Json& value) {
    for (const auto kind :
         {local_ai::LocalAIProviderType::Ollama, local_ai::LocalAIProviderType::Mlx,
          local_ai::LocalAIProviderType::Llamacpp}) {
        // Compared as JSON, so a number or null matches nothing and reaches the error, and case
        // counts: "Ollama" is refused with its quotes shown, "ollama" is accepted.
        if (value == local_ai::kind_name(kind)) {
            return kind;
        }
    }
    return fail(fmt::format("unknown variant {}, expected one of `ollama`, `mlx`, `llamacpp`",
                            value.dump()));
}

// Uses the same names as read, so each written value reads back as the same kind.
Json Codec<local_ai::LocalAIProviderType>::write(local_ai::LocalAIProviderType kind) {
    return std::string(local_ai::kind_name(kind));
}

} // namespace tarn::json
