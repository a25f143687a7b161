#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarn::workspace::scan {

// The UTF-8 text of a regular file at `relative` below the folder open at `folder`, opened beneath
// it so a link swapped in meanwhile is refused; none when it cannot be read, is larger than
// kMaxReadBytes (also when it grew since it was listed) or is not UTF-8.
std::optional<std::string> read_source_file(int folder, const std::filesystem::path& relative);

} // namespace tarn::workspace::scan
