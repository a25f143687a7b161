#pragma once

#include <string>

#include "containers/files/exec_runner.hpp"
#include "workspace/edits/text_edit.hpp"

namespace tarn::containers::files {

inline constexpr const char* kNoEdits =
    "Provide either old_text and new_text, or a non-empty edits array.";

// Creates the parent directories, then pipes the content into tee inside the container; the
// content never travels as an argument. Each step stops after 10 s: "Write failed: timed out after
// 10000ms".
Result<ToolResult> write_file_in_container(const runtime::ContainerInfo& container,
                                           const std::string& path, const std::string& content);

// Reads the file with cat, applies the edits in order and writes the result back; a failing
// edit leaves the file as it was. A file larger than the host edit tool takes is refused with its
// text.
Result<ToolResult> edit_file_in_container(const runtime::ContainerInfo& container,
                                          const std::string& path,
                                          const std::vector<workspace::edits::TextEdit>& edits);

} // namespace tarn::containers::files
