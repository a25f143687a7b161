#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn::database::migrations {

// Cuts a script into statements: lines starting with "--" (after white space) are dropped, the
// rest is cut at every semicolon, pieces are trimmed and empty ones dropped. Literals, quoted
// names and trigger bodies are not recognised, so a script holding ";" in them is cut there.
std::vector<std::string> split_sql_statements(std::string_view script);

} // namespace tarn::database::migrations
