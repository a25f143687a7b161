#include "mcp/tools/bot_params.hpp"

#include "mcp/tools/arguments.hpp"

namespace tarn::mcp::tools {

void read_agent_options(const Json& arguments, bots::CreateBotParams& params) {
    params.working_style = optional_str(arguments, "working_style");
    params.approval_mode = optional_str(arguments, "approval_mode");
    params.shell_access_enabled = get_bool(arguments, "shell_access_enabled");
    params.container_network_mode = optional_str(arguments, "container_network_mode");
    params.container_network_enabled = get_bool(arguments, "container_network_enabled");
    params.web_access_enabled = get_bool(arguments, "web_access_enabled");
    params.container_image = get_optional_trimmed_string(arguments, "container_image");
    params.container_environment = get_container_environment(arguments);
    params.container_cpu_limit = get_number(arguments, "container_cpu_limit");
    params.container_memory_limit_mb = get_unsigned(arguments, "container_memory_limit_mb");
    params.data_protection_enabled = get_bool(arguments, "data_protection_enabled");
    params.data_protection_tool_outputs_enabled =
        get_bool(arguments, "data_protection_tool_outputs_enabled");
    params.computer_use_enabled = get_bool(arguments, "computer_use_enabled");
    params.search_lens_enabled = get_bool(arguments, "search_lens_enabled");
}

bots::CreateBotParams setup_create_bot_params(const Json& arguments, std::string workspace_path,
                                              std::string runtime_id,
                                              bots::ChannelBinding binding) {
    bots::CreateBotParams params;
    read_agent_options(arguments, params);
    params.workspace_path = std::move(workspace_path);
    params.runtime_id = std::move(runtime_id);
    params.channel_binding = std::move(binding);
    return params;
}

} // namespace tarn::mcp::tools
