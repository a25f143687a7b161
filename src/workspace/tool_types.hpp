#pragma once

#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

namespace tarn::workspace {

// The answer of the agent tool commands. A tool's own failure is data (success false with the
// reason in `output`), not an error of the command.
struct ToolResult {
    bool success = false;
    std::string output;
    std::optional<Json> metadata;
};

// An extra directory a shell or container tool may reach. Read only, from
// {"path", "read_write"} or [path, read_write].
struct WorkspaceAccessRootPayload {
    std::string path;
    bool read_write = false;
};

}  // namespace tarn::workspace

TARN_JSON_RECORD(tarn::workspace::WorkspaceAccessRootPayload, path, read_write);

// Written by hand: without metadata the key "metadata" is left out rather than written as null.
// Never read back.
template <> struct tarn::json::Codec<tarn::workspace::ToolResult> {
    static Json write(const tarn::workspace::ToolResult& result);
};
