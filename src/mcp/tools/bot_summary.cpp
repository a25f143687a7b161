#include "mcp/tools/bot_summary.hpp"

namespace tarn::mcp::tools {

Json bot_summary(const bots::BotInfo& info) {
    Json summary = Json::object();
    summary["id"] = info.id;
    summary["status"] = json::write(info.status);
    summary["workspace_path"] = json::write(info.workspace_path);
    summary["container_network_mode"] = json::write(info.container_network_mode);
    summary["queue_length"] = info.queue_length;
    summary["channel_binding"] = json::write(info.channel_binding);
    return summary;
}

} // namespace tarn::mcp::tools
