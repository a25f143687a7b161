/*
 * Holds the fixed policy of what is synchronised: a list of table names, and for some of these
 * tables the columns that stay on the device. The lookups are linear scans with exact,
 * case-sensitive comparison. The portability test and the column filter both rest on the lookup of
 * a table's local columns, where a table without an entry yields an empty list and so keeps all
 * its columns.
 */
#include "sync/sql/synced_tables.hpp"

#include <algorithm>
#include <array>

namespace tarn::sync::sql {

namespace {

// The size is written out: a surplus name does not compile, but a missing one leaves an empty name
// at the end, so change the number together with the list.
constexpr std::array<std::string_view, 33> kSyncableTableNames = {
    "conversations",
    "messages",
    "providers",
    "permissions",
    "bots",
    "channels",
    "channel_presets",
    "channel_preset_sender_groups",
    "sender_groups",
    "sender_group_members",
    "provider_custom_models",
    "bot_bindings",
    "bot_binding_sender_groups",
    "sessions",
    "permission_rules",
    "shortcuts",
    "playbooks",
    "playbook_refinement_candidates",
    "playbook_revisions",
    "playbook_teach_sessions",
    "playbook_teach_evidence",
    "playbook_schedules",
    "scheduled_jobs",
    "scheduled_job_destinations",
    "extension_trigger_subscriptions",
    "mcp_servers",
    "managed_services",
    "assistant_working_styles",
    "chat_folders",
    "folder_memory_candidates",
    "memory_packs",
    "memory_pack_revisions",
    "memory_mounts",
};

constexpr std::array<std::string_view, 3> kBotsLocal = {"workspace_path", "directory_access_json",
                                                        "updated_at"};
// config_json is absent on purpose of the filter: it travels, and the row sanitiser removes the
// local keys inside it.
constexpr std::array<std::string_view, 19> kManagedServicesLocal = {
    "install_state",   "runtime_state",   "health_state",      "desired_state",
    "base_url",        "health_url",      "process_name",      "install_path",
    "data_path",       "version",         "capabilities_json", "metadata_json",
    "last_error",      "installed_at",    "last_seen_at",      "last_health_checked_at",
    "last_started_at", "last_stopped_at", "updated_at",
};
constexpr std::array<std::string_view, 1> kMemoryPackRevisionsLocal = {"created_from_brief_id"};
constexpr std::array<std::string_view, 1> kFolderMemoryCandidatesLocal = {"source_brief_id"};
constexpr std::array<std::string_view, 4> kExtensionTriggerSubscriptionsLocal = {
    "cursor", "health_json", "last_checked_at", "last_event_at"};

// Only views the arrays above, which have static storage, so returned spans stay valid for the
// whole run.
struct LocalColumns {
    std::string_view table;
    std::span<const std::string_view> columns;
};

// A new array of local columns takes effect only once it is entered here under its table name.
constexpr std::array<LocalColumns, 5> kNonportableSyncColumns = {{
    {"bots", kBotsLocal},
    {"managed_services", kManagedServicesLocal},
    {"memory_pack_revisions", kMemoryPackRevisionsLocal},
    {"folder_memory_candidates", kFolderMemoryCandidatesLocal},
    {"extension_trigger_subscriptions", kExtensionTriggerSubscriptionsLocal},
}};

} // namespace

bool is_syncable_table(std::string_view table_name) {
    return std::ranges::find(kSyncableTableNames, table_name) != kSyncableTableNames.end();
}

std::span<const std::string_view> nonportable_sync_columns(std::string_view table_name) {
    for (const auto& entry : kNonportableSyncColumns) {
        if (entry.table == table_name) {
            return entry.columns;
        }
    }
    return {};
}

// Anything not listed counts as portable, including unknown tables and columns, so a new
// device-only column travels until it is added above. Both lookups return a view of the same
// array, which makes the found position and the end comparable. For example, version is not
// portable in managed_services but is in any table without an entry.
bool is_portable_column(std::string_view table_name, std::string_view column) {
    return std::ranges::find(nonportable_sync_columns(table_name), column) ==
           nonportable_sync_columns(table_name).end();
}

// Keeps the input order, so SQL built from the result lists the columns in the same sequence as
// the input.
std::vector<std::string> portable_columns(std::string_view table_name,
                                          std::span<const std::string> columns) {
    std::vector<std::string> kept;
    for (const auto& column : columns) {
        if (is_portable_column(table_name, column)) {
            kept.push_back(column);
        }
    }
    return kept;
}

} // namespace tarn::sync::sql
