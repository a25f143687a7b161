#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarn::shell_sessions::testing {

// The environment a confinement-gap scenario child reads: its workspace and its answers file.
inline constexpr const char* kWorkspaceVariable = "TARN_TEST_WORKSPACE";
inline constexpr const char* kAnswersVariable = "TARN_TEST_ANSWERS";

// In a scenario child: writes the host shell's confinement gap note as "gap", then what
// `tool_shell` answers for each named command in the allowed workspace, as JSON to the answers
// file. Returns the child's exit code.
int write_gap_answers(const std::vector<std::pair<std::string, std::string>>& calls,
                      const std::string& session_id);

} // namespace tarn::shell_sessions::testing
