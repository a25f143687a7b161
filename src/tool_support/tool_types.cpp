/*
 * Encodes a tool result as a JSON object; the `metadata` key appears only when the result holds
 * metadata.
 */
#include "tool_support/tool_types.hpp"

namespace tarn::json {

Json Codec<commands::tool_types::ToolResult>::write(
    const commands::tool_types::ToolResult& result) {
    Json object = Json::object();
    object["success"] = result.success;
    object["output"] = result.output;
    if (result.metadata) {
        object["metadata"] = *result.metadata;
    }
    return object;
}

}  // namespace tarn::json
