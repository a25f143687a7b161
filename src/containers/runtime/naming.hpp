#pragma once

#include <string>
#include <string_view>

namespace tarn::containers::runtime {

// The first 12 ASCII letters, digits, "-" or "_" of the agent id; "bot" when none.
std::string safe_runtime_name(std::string_view agent_id);

// "vesk-tarn-" and the safe name.
std::string container_name_for_bot(std::string_view agent_id);

} // namespace tarn::containers::runtime
