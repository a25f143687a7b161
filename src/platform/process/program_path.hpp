#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::platform::process {

// The file PATH leads `program` to, as posix_spawnp would find it: the first executable regular
// file of that name in PATH's folders, with links resolved. PATH's folders an agent may write
// (sandbox/agent_writable.hpp) are skipped, and so are relative ones. A name holding a slash is
// taken as it is. None when there is no such file.
std::optional<std::filesystem::path> find_program(const std::string& program);

// As find_program, passing over PATH's folders at or below `folder` and a file found elsewhere
// that leads there: for a program trusted more than the user's own folders are.
std::optional<std::filesystem::path>
find_program_outside(const std::string& program,
                     const std::optional<std::filesystem::path>& folder);

// What to start for `program`: a name with a slash as it is (the system then tells why it cannot
// start), any other as find_program finds it.
std::optional<std::filesystem::path> program_to_start(const std::string& program);

// A PATH value without the folders find_program skips, for a program the application starts
// unconfined: its own lookups then never reach what an agent planted either.
std::string path_for_unconfined(std::string_view path);

} // namespace tarn::platform::process
