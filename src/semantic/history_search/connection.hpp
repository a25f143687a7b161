#pragma once

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::semantic::history_search {

// A fresh connection to the application database for one search or fetch: 10 s busy timeout,
// foreign keys on, the file's journal mode left as it is.
Result<platform::sqlite::Connection> open_search_connection(const platform::shell::AppPaths& paths);

} // namespace tarn::semantic::history_search
