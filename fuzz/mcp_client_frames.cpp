// What an MCP server may send the client: a JSON body or an event stream, read as the answer to
// request 7, and the tool list or tool result inside it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/client/rpc.hpp"
#include "mcp/client/tool_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::mcp::client;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    constexpr std::uint64_t kId = 7;
    for (const auto& answer : {parse_json_response(body, kId), parse_sse_response(body, kId)}) {
        if (!answer) {
            continue;
        }
        (void)read_tool_list(*answer);
        (void)read_tool_result(*answer);
    }
    return 0;
}
