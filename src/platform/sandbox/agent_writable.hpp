#pragma once

#include <filesystem>

// The folders some confined program has been allowed to write in this process. A program the
// application starts itself is never looked up in them: whatever lies there may have been put
// there by an agent.
namespace tarn::platform::sandbox {

// Kept for the life of the process; a grant once given stays suspect.
void note_agent_writable(const std::filesystem::path& folder);

// Whether `path`, by its name or by where its links lead, is one of those folders or lies in one.
bool agent_writable(const std::filesystem::path& path);

} // namespace tarn::platform::sandbox
