#pragma once

#include <filesystem>
#include <vector>

// The folders some confined program has been allowed to write in this process. A program the
// application starts itself is never looked up in them: whatever lies there may have been put
// there by an agent.
namespace tarn::platform::sandbox {

// One launch's writable grants, with the places inside them that launch keeps read-only (only
// where its namespace makes them so). Kept for the life of the process: a grant once given stays
// suspect.
void note_agent_writable(const std::vector<std::filesystem::path>& writable,
                         const std::vector<std::filesystem::path>& kept_read_only);

// Whether some launch could write `path`, by its name or by where its links lead: the nearest of
// that launch's places holding it is writable.
bool agent_writable(const std::filesystem::path& path);

} // namespace tarn::platform::sandbox
