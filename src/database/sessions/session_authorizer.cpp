#include "database/sessions/session_authorizer.hpp"

#include <sqlite3.h>

namespace tarn::sqlite_service {

std::optional<std::string> refuse_session_action(int action, const char* first,
                                                 const char* second) {
    // An empty name is a private temporary database, which VACUUM attaches for itself.
    if (action == SQLITE_ATTACH && (first == nullptr || *first != '\0')) {
        return "ATTACH is not allowed in SQL sessions";
    }
    if (action == SQLITE_PRAGMA && first != nullptr && second != nullptr &&
        sqlite3_stricmp(first, "writable_schema") == 0) {
        return "PRAGMA writable_schema cannot be set in SQL sessions";
    }
    return std::nullopt;
}

} // namespace tarn::sqlite_service
