#pragma once

#include <cstddef>
#include <string>

#include "platform/result.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

// "File is too large to edit: it is over {max_bytes} bytes. Change it from the shell instead."
std::string too_large_to_edit(std::size_t max_bytes);

// The file as UTF-8 text; the error is "Error reading file: {}" with the cause. A file of more than
// `max_bytes` is refused before more than that is read, with too_large_to_edit.
Result<std::string> read_text_file(const WorkspaceFile& file, std::size_t max_bytes);

} // namespace tarn::workspace::files
