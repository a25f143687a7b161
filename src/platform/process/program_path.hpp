#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarn::platform::process {

// The file PATH leads `program` to, as posix_spawnp would find it: the first executable regular
// file of that name in PATH's folders, with links resolved. A name holding a slash is taken as
// it is. None when there is no such file.
std::optional<std::filesystem::path> find_program(const std::string& program);

} // namespace tarn::platform::process
