#pragma once

#include <string_view>

namespace tarn::database::migrations {

// The whole schema at the baseline version as one SQL script: the tables, then the indexes,
// each statement ending in a semicolon, after a few "--" comment lines.
std::string_view fresh_install_schema();

} // namespace tarn::database::migrations
