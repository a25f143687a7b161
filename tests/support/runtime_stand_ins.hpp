#pragma once

#include <filesystem>
#include <string>

// The built stand-ins of the local model servers (tests/fakes/local_runtimes).
namespace tarn::testing {

std::filesystem::path ollama_stand_in();
std::filesystem::path llama_server_stand_in();

// The stand-in's bytes, to pack into a release archive.
std::string stand_in_bytes(const std::filesystem::path& stand_in);

} // namespace tarn::testing
