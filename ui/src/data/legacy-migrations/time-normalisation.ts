// Entry 66: stored times written as "date time" become ISO-8601 UTC with milliseconds and "Z".
import type { SqlRunner } from '../sql-session';
import { sqlTime } from '../time';
import { columnNames, quoteIdentifier, tableExists } from './schema-helpers';

const createdUpdated = ['created_at', 'updated_at'];
const created = ['created_at'];
const dispatchTimes = ['scheduled_for', 'claimed_at', 'completed_at', 'created_at', 'updated_at'];

export const TIME_COLUMNS: Record<string, readonly string[]> = {
  _migrations: ['applied_at'],
  ...Object.fromEntries(
    [
      'assistant_turn_drafts',
      'assistant_working_styles',
      'bot_bindings',
      'bots',
      'channel_presets',
      'chat_folders',
      'mcp_servers',
      'memory_packs',
      'provider_custom_models',
      'scheduled_job_destinations',
      'sender_groups',
      'shortcuts',
      'working_briefs',
    ].map((table) => [table, createdUpdated]),
  ),
  ...Object.fromEntries(
    [
      'bot_binding_sender_groups',
      'channel_preset_sender_groups',
      'channels',
      'memory_mounts',
      'memory_pack_revisions',
      'messages',
      'model_usage_events',
      'permission_rules',
      'permissions',
      'playbook_revisions',
      'playbook_teach_evidence',
      'providers',
      'pulse_actions',
      'pulse_snapshots',
      'sender_group_members',
      'tool_call_usage_events',
      'whatsapp_session_debug_snapshots',
    ].map((table) => [table, created]),
  ),
  conversations: ['created_at', 'updated_at', 'pinned_at'],
  folder_memory_candidates: ['created_at', 'updated_at', 'reviewed_at'],
  managed_services: [
    'installed_at',
    'last_seen_at',
    'last_health_checked_at',
    'last_started_at',
    'last_stopped_at',
    'created_at',
    'updated_at',
  ],
  memory_pack_search_docs: ['updated_at'],
  memory_reconciler_jobs: [
    'available_at',
    'requested_at',
    'started_at',
    'completed_at',
    'created_at',
    'updated_at',
  ],
  outbound_channel_messages: ['created_at', 'updated_at', 'sent_at'],
  playbook_refinement_candidates: ['base_playbook_updated_at', 'created_at', 'updated_at', 'reviewed_at'],
  playbook_schedule_dispatches: dispatchTimes,
  scheduled_job_dispatches: dispatchTimes,
  playbook_schedules: ['last_run_at', 'next_run_at', 'created_at', 'updated_at'],
  playbook_teach_sessions: ['created_at', 'updated_at', 'finished_at'],
  playbooks: ['last_run_at', 'last_dry_run_at', 'created_at', 'updated_at'],
  pulse_item_states: ['first_seen_at', 'last_seen_at', 'last_source_at'],
  scheduled_job_delivery_attempts: ['delivered_at', 'created_at'],
  scheduled_jobs: ['run_at', 'last_run_at', 'next_run_at', 'created_at', 'updated_at'],
  sessions: ['created_at', 'updated_at', 'last_used_at', 'archived_at'],
  skills_catalog_entries: ['first_seen_at', 'last_seen_at', 'last_refreshed_at'],
  skills_catalog_sources: ['last_skill_list_sync_at', 'last_sync_at', 'created_at', 'updated_at'],
  skills_installed_metadata: ['installed_at', 'updated_at', 'last_used_at'],
  skills_source_skill_cache: ['first_seen_at', 'last_seen_at'],
  sync_change_queue: ['changed_at'],
  sync_row_state: ['changed_at'],
  whatsapp_session_snapshots: ['updated_at'],
};

export async function normaliseStoredTimes(db: SqlRunner): Promise<void> {
  for (const [table, columns] of Object.entries(TIME_COLUMNS)) {
    if (!(await tableExists(db, table))) continue;
    const present = new Set(await columnNames(db, table));
    for (const column of columns.filter((name) => present.has(name))) {
      const quoted = quoteIdentifier(column);
      await db.execute(
        `UPDATE ${quoteIdentifier(table)} SET ${quoted} = ${sqlTime(quoted)}
         WHERE ${quoted} GLOB '????-??-?? ??:??:??*' AND julianday(${quoted}) IS NOT NULL`,
      );
    }
  }
  if (await tableExists(db, 'sync_change_queue')) {
    const present = await columnNames(db, 'sync_change_queue');
    if (present.includes('op') && present.includes('row_json')) {
      await db.execute("UPDATE sync_change_queue SET row_json = NULL WHERE op = 'upsert'");
    }
  }
}
