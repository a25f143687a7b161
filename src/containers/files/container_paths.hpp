#pragma once

#include <string>
#include <vector>

#include "containers/runtime/container_info.hpp"

namespace tarn::containers::files {

// The path inside the container: the workspace maps to /workspace, a mounted host directory to
// its container path (the first mount that matches), anything else stays as it is. Compared
// component by component.
std::string rebase_container_path(const std::string& path, const std::string& workspace_host,
                                  const std::vector<runtime::ContainerMount>& mounts);

// The text in single quotes for sh, inner single quotes written as '"'"'.
std::string quote_for_shell(const std::string& text);

} // namespace tarn::containers::files
