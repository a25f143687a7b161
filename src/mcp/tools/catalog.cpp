#include "mcp/tools/catalog.hpp"

#include "mcp/tools/results.hpp"

namespace tarn::mcp::tools {

Json get_tools() {
    Json tools = Json::array();
    for (const Json& group : {agent_tool_definitions(), channel_tool_definitions(),
                              data_tool_definitions(), setup_tool_definitions()}) {
        for (const auto& definition : group) {
            tools.push_back(sorted_keys(definition));
        }
    }
    Json result = Json::object();
    result["tools"] = std::move(tools);
    return result;
}

const std::string& get_tools_text() {
    static const std::string text = to_json_text(get_tools());
    return text;
}

} // namespace tarn::mcp::tools
