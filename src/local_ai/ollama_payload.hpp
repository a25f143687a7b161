#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/managed_service_info.hpp"
#include "platform/result.hpp"

// The Ollama runtime's entries in the local-ai folder, which also holds models, pid files,
// settings and llama.cpp: installed entry by entry and listed in .ollama-runtime-payload.json.
namespace tarn::local_ai {

// The six places below `folder` where the release's llama-server may lie.
std::vector<std::filesystem::path>
ollama_llama_server_candidates(const std::filesystem::path& folder);

// "ollama" and one llama-server candidate exist in `folder`.
bool has_ollama_runtime_files(const std::filesystem::path& folder);
bool has_ollama_runtime_installed();
bool is_provider_binary_installed(LocalAIProviderType kind);

// "mlx", "pids", "models", "llama-cpp" and "runtime-settings.json" are never touched.
bool should_preserve_ollama_install_entry(std::string_view name);
bool is_safe_ollama_payload_entry_name(std::string_view name);

// The safe names of the manifest; empty when there is none.
Result<std::vector<std::string>> read_ollama_payload_manifest(const std::filesystem::path& folder);

// Moves every top-level entry of `unpacked` (preserved names aside) into `install_dir` with a
// backup each, then writes the manifest: the earlier names and these, sorted.
Status install_ollama_runtime_payload(const std::filesystem::path& unpacked,
                                      const std::filesystem::path& install_dir);

// Whether a name in the local-ai folder is one of the runtime's own, manifest or not.
bool is_known_ollama_runtime_entry(std::string_view name);

// Removes the manifest's entries and the known runtime entries of the local-ai folder; models,
// pid files, settings and llama.cpp stay. Error: "Failed to read Ollama install directory:
// {cause}", or a removal's.
Status remove_ollama_runtime_files();

} // namespace tarn::local_ai
