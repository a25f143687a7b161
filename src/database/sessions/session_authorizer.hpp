#pragma once

#include <optional>
#include <string>

namespace tarn::database::sessions {

// What the interface's SQL may not do on its sessions: attach another database file (which
// would create or change any file the process can reach; VACUUM INTO attaches one too), call
// fts3_tokenizer (which hands out and takes function pointers), or set the pragmas
// writable_schema, schema_version and trusted_schema, nor those that set the whole process:
// temp_store_directory, data_store_directory, soft_heap_limit and hard_heap_limit (reading them
// is fine), change or remove the versions of the migration table `_migrations` (adding one stays
// allowed), or change the sync triggers ("sync_capture_…").
// Answers the reason for a refusal, none otherwise; the arguments are those of
// platform::sqlite::Authorizer.
std::optional<std::string> refuse_session_action(int action, const char* first, const char* second);

} // namespace tarn::database::sessions
