#pragma once

#include "commands/registry.hpp"

namespace tarn::skills::extension_package {

// extension_read_package {path} and extension_read_package_folder {path}: the package's files as
// {files: [{path, dataBase64}]}, or {error: {code, message}} when it cannot be read.
void add_commands(commands::Registry& registry);

} // namespace tarn::skills::extension_package
