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

// The schema version the next start reads, and the triggers sync captures changes with: the
// page changing them stops the next start or silently stops sync. The interface's own legacy
// migrations add versions and rewrite their times, so those stay allowed.
constexpr const char* kMigrationTable = "_migrations";
constexpr const char* kVersionColumn = "version";
constexpr std::string_view kSyncTriggerPrefix = "sync_capture_";

bool is_sync_trigger(const char* name) {
    return name != nullptr &&
           sqlite3_strnicmp(name, kSyncTriggerPrefix.data(),
                            static_cast<int>(kSyncTriggerPrefix.size())) == 0;
}

// The table whose recorded rows or shape a statement changes, for the actions that may.
const char* changed_table(int action, const char* first, const char* second) {
    switch (action) {
    case SQLITE_UPDATE:
        return second != nullptr && sqlite3_stricmp(second, kVersionColumn) == 0 ? first
                                                                                   : nullptr;
    case SQLITE_DELETE:
    case SQLITE_DROP_TABLE:
        return first;
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_ALTER_TABLE:
        return second;
    default:
        return nullptr;
    }
}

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
    if (const char* table = changed_table(action, first, second);
        table != nullptr && sqlite3_stricmp(table, kMigrationTable) == 0) {
        return fmt::format("the table {} cannot be changed in SQL sessions", kMigrationTable);
    }
    const bool trigger_change = action == SQLITE_CREATE_TRIGGER ||
                                action == SQLITE_CREATE_TEMP_TRIGGER ||
                                action == SQLITE_DROP_TRIGGER || action == SQLITE_DROP_TEMP_TRIGGER;
    if (trigger_change && is_sync_trigger(first)) {
        return fmt::format("the sync trigger {} cannot be changed in SQL sessions", first);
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
