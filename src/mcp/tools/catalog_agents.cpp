#include "mcp/tools/catalog.hpp"

#include "mcp/tools/schema.hpp"

namespace tarn::mcp::tools {

namespace {

using namespace schema;

// The texts in which create_bot and update_bot differ.
struct BotFieldTexts {
    std::string_view local_only;
    std::string_view provider_id;
    std::string_view model;
    std::string_view working_style;
    std::string_view approval_mode;
    std::string_view shell_access_enabled;
    std::string_view container_network_enabled;
    std::string_view web_access_enabled;
    std::string_view container_image;
    std::string_view container_environment;
    std::string_view container_cpu_limit;
    std::string_view container_memory_limit_mb;
    std::string_view sender_group_ids;
};

constexpr BotFieldTexts kCreateTexts{
    .local_only = "Keep the agent local to Vesk Tarn without any remote chat binding.",
    .provider_id = "Model provider id. Required when creating an agent connected to a channel.",
    .model = "Model id. Required when creating an agent connected to a channel.",
    .working_style = "Optional working style id for how the agent approaches work. If omitted, it "
                     "uses the app default.",
    .approval_mode = "How independently the agent should work. Defaults to balanced.",
    .shell_access_enabled =
        "Allow terminal commands. Defaults to on for container agents and off for host agents.",
    .container_network_enabled = "Allow network access for container agents. Defaults to false.",
    .web_access_enabled = "Allow public web fetch and web search. Defaults to on for online "
                          "container agents and off otherwise.",
    .container_image = "Custom container image name. Use null or omit to use the Vesk Tarn image.",
    .container_environment =
        "Extra packages for the Vesk Tarn image. Do not combine with container_image.",
    .container_cpu_limit = "Optional CPU core limit. Use null or omit for automatic.",
    .container_memory_limit_mb = "Optional memory limit in MB. Use null or omit for automatic.",
    .sender_group_ids = "Optional sender groups allowed to trigger this agent. Defaults to the "
                        "built-in Anyone group.",
};

constexpr BotFieldTexts kUpdateTexts{
    .local_only = "Clear the remote channel binding and keep the agent local to Vesk Tarn.",
    .provider_id = "Model provider id. Required while the agent is connected to a channel.",
    .model = "Model id. Required while the agent is connected to a channel.",
    .working_style = "Optional working style id for how the agent approaches work.",
    .approval_mode = "How independently the agent should work.",
    .shell_access_enabled = "Allow terminal commands.",
    .container_network_enabled = "Allow network access for container agents.",
    .web_access_enabled = "Allow public web fetch and web search.",
    .container_image = "Custom container image name. Use null to return to the Vesk Tarn image.",
    .container_environment = "Extra packages for the Vesk Tarn image. Use null or empty arrays to "
                             "clear.",
    .container_cpu_limit = "Optional CPU core limit. Use null to clear.",
    .container_memory_limit_mb = "Optional memory limit in MB. Use null to clear.",
    .sender_group_ids = "Optional sender groups allowed to trigger this agent. Provide an empty "
                        "list to reset to Anyone.",
};

Json directory_grant() {
    return object(
        properties({{"path", typed("string")}, {"access", one_of({"read_only", "read_write"})}}),
        {"path", "access"});
}

Json container_environment(std::string_view description) {
    Json schema = nullable("object", description);
    schema["properties"] = properties(
        {{"apt_packages", string_array("System package names to install.")},
         {"python_packages", string_array("Python package names to install with pip.")}});
    return schema;
}

// The 25 settings of create_bot, in order; update_bot puts bot_id before them.
Json bot_settings(const BotFieldTexts& texts, Json first) {
    Json settings = std::move(first);
    const Properties entries = {
        {"local_only", typed("boolean", texts.local_only)},
        {"workspace_path", typed("string", "Absolute path to the project workspace")},
        {"directory_access",
         array_of(directory_grant(), "Additional directories to expose to the agent with "
                                     "read_only or read_write access.")},
        {"runtime_id",
         one_of({"host", "container"}, "Use tools on your machine or in a container")},
        {"provider_id", typed("string", texts.provider_id)},
        {"model", typed("string", texts.model)},
        {"working_style", typed("string", texts.working_style)},
        {"approval_mode", one_of({"guided", "balanced", "full"}, texts.approval_mode)},
        {"shell_access_enabled", typed("boolean", texts.shell_access_enabled)},
        {"container_network_mode", one_of({"off", "direct", "proxy_enforced"},
                                          "Container-only network mode. Use proxy_enforced "
                                          "for Vuvaviz.")},
        {"container_network_enabled", typed("boolean", texts.container_network_enabled)},
        {"web_access_enabled", typed("boolean", texts.web_access_enabled)},
        {"container_image", nullable("string", texts.container_image)},
        {"container_environment", container_environment(texts.container_environment)},
        {"container_cpu_limit", nullable("number", texts.container_cpu_limit)},
        {"container_memory_limit_mb", nullable("integer", texts.container_memory_limit_mb)},
        {"data_protection_enabled",
         typed("boolean", "Scrub prompts before this agent sends them to the model.")},
        {"data_protection_tool_outputs_enabled",
         typed("boolean", "Scrub tool results before this agent sends them back to the model.")},
        {"computer_use_enabled",
         typed("boolean", "Allow this agent to use Computer Use on this computer.")},
        {"search_lens_enabled", typed("boolean", "Show visual previews for web results.")},
        {"channel_id", typed("string", "Connected channel instance ID when you have more than "
                                       "one account on the same platform")},
        {"channel_platform", one_of({"discord", "telegram", "whatsapp", "vesk_mobile"},
                                    "Channel to bind this agent to")},
        {"channel_chat_id",
         typed("string", "Channel-specific chat/channel ID (e.g. Discord channel ID)")},
        {"trigger_word", typed("string", "Optional trigger phrase. If set, the agent only "
                                         "responds when that phrase appears in the message.")},
        {"sender_group_ids", string_array(texts.sender_group_ids)},
    };
    for (const auto& [name, property] : entries) {
        settings[std::string(name)] = property;
    }
    return settings;
}

Json bot_id_only() {
    return properties({{"bot_id", typed("string")}});
}

} // namespace

Json agent_tool_definitions() {
    return Json::array({
        tool("list_bots",
             "List all active agents with their status, workspace, and channel bindings",
             object(Json::object())),
        tool("get_bot", "Get the full configuration and runtime state for one agent",
             object(bot_id_only(), {"bot_id"})),
        tool("create_bot",
             "Create a new agent. Omit channel fields or set local_only to keep it private to "
             "Vesk Tarn.",
             object(bot_settings(kCreateTexts, Json::object()), {})),
        tool("update_bot",
             "Update an existing agent. Omitted fields keep their current values. Set local_only "
             "to remove the remote channel binding.",
             object(bot_settings(kUpdateTexts, bot_id_only()), {"bot_id"})),
        tool("stop_bot", "Stop an active agent", object(bot_id_only(), {"bot_id"})),
        tool(
            "delete_bot", "Delete an agent and stop its runtime if needed",
            object(properties({{"bot_id", typed("string")},
                               {"delete_container",
                                typed("boolean",
                                      "Delete the associated container too. Defaults to false.")}}),
                   {"bot_id"})),
        tool("enqueue_prompt", "Send a prompt to an active agent",
             object(properties({{"bot_id", typed("string")}, {"prompt", typed("string")}}),
                    {"bot_id", "prompt"})),
    });
}

} // namespace tarn::mcp::tools
