#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace tarn::turns::checkpoints {

// Records the state before the turn of every path not yet captured in the turn: a copy of a
// file of at most 5 MiB, or the fact that it did not exist or was too large. With a
// `workspace_root`, every path must resolve inside it or nothing is captured. Answers the number
// of entries added.
Result<std::uint64_t> capture_turn_files(const std::filesystem::path& turn_directory,
                                         const std::vector<std::string>& paths,
                                         const std::optional<std::string>& workspace_root);

} // namespace tarn::turns::checkpoints
