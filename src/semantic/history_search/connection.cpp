#include "semantic/history_search/connection.hpp"

#include "database/sessions/openers.hpp"

namespace tarn::semantic::history_search {

Result<platform::sqlite::Connection>
open_search_connection(const platform::shell::AppPaths& paths) {
    return database::sessions::open_app_connection(paths, {.busy_timeout = std::chrono::seconds(10),
                                                           .create_if_missing = true,
                                                           .foreign_keys = true,
                                                           .journal_mode = std::nullopt});
}

} // namespace tarn::semantic::history_search
