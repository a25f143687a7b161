#pragma once

#include <string>

#include "platform/result.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

// The file as UTF-8 text; the error is "Error reading file: {}" with the cause.
Result<std::string> read_text_file(const WorkspaceFile& file);

} // namespace tarn::workspace::files
