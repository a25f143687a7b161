#include "workspace/tool_types.hpp"

namespace tarn::json {

Json Codec<workspace::ToolResult>::write(
    const workspace::ToolResult& result) {
    Json object = Json::object();
    object["success"] = result.success;
    object["output"] = result.output;
    if (result.metadata) {
        object["metadata"] = *result.metadata;
    }
    return object;
}

}  // namespace tarn::json
