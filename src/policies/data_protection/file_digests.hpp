#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

// The model files' digests computed since the loaded model was last dropped, kept by file
// identity (device, inode, size, modification time), and the digest each file was accepted with.
namespace tarn::policies::data_protection {

// Recorded: a digest only when the file was hashed and kept its identity since; Cached: hashed
// unless it kept its identity; Computed: always hashed.
enum class Digests { Recorded, Cached, Computed };

Result<std::optional<std::string>> file_digest(const std::filesystem::path& file, Digests digests);

// The digest the file was accepted with since the model was last dropped, if any.
std::optional<std::string> accepted_digest(const std::filesystem::path& file);
void accept_digest(const std::filesystem::path& file, const std::string& sha256);

// Drops every digest; called with the loaded model's drop (an install, an update, a removal).
void forget_hashed_files();

} // namespace tarn::policies::data_protection
