#include "database/sessions/session_authorizer.hpp"

#include <sqlite3.h>

#include <array>

#include <fmt/format.h>

namespace tarn::database::sessions {

namespace {

// writable_schema lets plain SQL corrupt the schema, a schema_version written by hand leaves
// other connections reading a stale schema, and trusted_schema lets schema code call any
// function. The rest set the whole process, not the session: temp_store_directory and
// data_store_directory send files to any folder the process can write, and a heap limit makes
// every SQLite use of the application fail, even the next start's migrations.
constexpr std::array<const char*, 7> kReadOnlyPragmas = {
    "writable_schema",      "schema_version",  "trusted_schema", "temp_store_directory",
    "data_store_directory", "soft_heap_limit", "hard_heap_limit"};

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
