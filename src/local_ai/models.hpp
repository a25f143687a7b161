#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/managed_service_info.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The llama.cpp models: every GGUF file below models-llamacpp is one, and the preset file tells
// the server which to offer.
namespace tarn::local_ai {

struct DiscoveredModel {
    std::string id; // the path below the models folder, with "/"
    std::filesystem::path path;
};

struct LocalAIManagedModel {
    std::string id;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> path;
};

struct LocalAIManagedModelList {
    LocalAIProviderType provider_type = LocalAIProviderType::Llamacpp;
    std::vector<LocalAIManagedModel> models;
};

// Regular files down to 8 levels (links not followed) whose lower-case name ends in ".gguf" or
// ".ggml", without "mmproj", and of split models only the first part; sorted by id.
std::vector<DiscoveredModel> discover_llamacpp_models(const std::filesystem::path& models_dir);

std::vector<LocalAIManagedModel>
list_llamacpp_managed_models(const std::filesystem::path& models_dir);

// Trimmed, outer "/" removed, "\" as "/", lower case.
std::string normalize_model_match_token(std::string_view text);

// Whether a request names the model: its id, its file name, a tail of its id after a "/", or a
// Hugging Face "resolve" address of it.
bool model_matches_request(std::string_view id, const std::filesystem::path& path,
                           std::string_view request);

// Deletes the one model the request names and the folders it leaves empty (never the models
// folder); false when none matches. Errors: "More than one local model matches '{request}'. Use
// the full model id.", "Failed to remove local model: {cause}".
Result<bool> remove_llamacpp_model_file(const std::filesystem::path& models_dir,
                                        std::string_view request);

// Writes the preset listing every model. Errors: "Download a model before starting local AI.",
// "Failed to create preset directory: {cause}", "Failed to write model preset: {cause}".
Status write_llamacpp_models_preset(const std::filesystem::path& models_dir,
                                    const std::filesystem::path& preset);

// The build an installed server's "--version" prints: "version: 6123 (…)" gives "b6123".
std::optional<std::string> parse_llamacpp_version_output(std::string_view output);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::LocalAIManagedModel, id, size_bytes, path);
TARN_JSON_RECORD(tarn::local_ai::LocalAIManagedModelList, provider_type, models);
