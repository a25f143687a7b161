/*
 * Answers the interface's platform question with a fixed name.
 */
#include "app_commands.hpp"

namespace tarn::app_commands {

std::string app_get_host_platform() { return "linux"; }

}  // namespace tarn::app_commands
