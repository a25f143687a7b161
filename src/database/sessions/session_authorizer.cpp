#include "database/sessions/session_authorizer.hpp"

#include <sqlite3.h>

#include <array>

#include <fmt/format.h>

namespace tarn::database::sessions {

namespace {

// writable_schema lets plain SQL corrupt the schema, a schema_version written by hand leaves
// other connections reading a stale schema, trusted_schema lets schema code call any function,
// and temp_store_directory sends temporary files to any folder the process can write.
constexpr std::array<const char*, 4> kReadOnlyPragmas = {"writable_schema", "schema_version",
                                                         "trusted_schema", "temp_store_directory"};

// fts3_tokenizer reads and registers raw function pointers.
constexpr const char* kRefusedFunction = "fts3_tokenizer";

}  // namespace

std::optional<std::string> refuse_session_action(int action, const char* first,
                                                 const char* second) {
    // An empty name is a private temporary database, which VACUUM attaches for itself.
    if (action == SQLITE_ATTACH && (first == nullptr || *first != '\0')) {
        return "ATTACH is not allowed in SQL sessions";
    }
    if (action == SQLITE_FUNCTION && second != nullptr &&
        sqlite3_stricmp(second, kRefusedFunction) == 0) {
        return fmt::format("{} is not allowed in SQL sessions", kRefusedFunction);
    }
    if (action == SQLITE_PRAGMA && first != nullptr && second != nullptr) {
        for (const char* pragma : kReadOnlyPragmas) {
            if (sqlite3_stricmp(first, pragma) == 0) {
                return fmt::format("PRAGMA {} cannot be set in SQL sessions", pragma);
            }
        }
    }
    return std::nullopt;
}

} // namespace tarn::database::sessions
