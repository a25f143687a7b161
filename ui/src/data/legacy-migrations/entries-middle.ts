// Legacy migrations 28 to 50.
import type { SqlRunner } from '../sql-session';
import { SQL_NOW } from '../time';
import type { LegacyMigration } from './entry';
import { addColumnIfMissing, tableExists } from './schema-helpers';
import { rebuildTables } from './table-rebuild';
import {
  deliveryAttemptIndexes,
  deliveryAttemptsTable,
  destinationIndexes,
  destinationsTable,
  dispatchesTable,
  dispatchIndexes,
  memoryMountsIndex,
  memoryMountsTable,
  providerCustomModelsTable,
  providersTable,
  scheduledJobIndexes,
  scheduledJobsTable,
} from './tables';

const now = `DEFAULT (${SQL_NOW})`;

const deliveryAttemptIndexNames = [
  'idx_scheduled_job_delivery_attempts_destination',
  'idx_scheduled_job_delivery_attempts_dispatch',
];

/** The five-field cron expression of a playbook schedule row `s`. */
const scheduleCron = `CAST(CAST(substr(s.time_of_day, 4, 2) AS INTEGER) AS TEXT) || ' ' ||
  CAST(CAST(substr(s.time_of_day, 1, 2) AS INTEGER) AS TEXT) || ' * * ' ||
  CASE WHEN s.cadence = 'weekly' THEN CAST(s.weekday AS TEXT) ELSE '*' END`;

const playbookPayload = (row: string) => `json_object(
  'playbookId', ${row}.playbook_id, 'runKind', ${row}.run_kind, 'workspacePath', ${row}.workspace_path,
  'providerId', ${row}.provider_id, 'model', ${row}.model,
  'inputValues', json(CASE WHEN json_valid(${row}.input_values_json) THEN ${row}.input_values_json ELSE '{}' END))`;

/** Entry 38's additions, also the repairs of databases recorded at 38 or later. */
export async function addPlaybookModelColumns(db: SqlRunner): Promise<void> {
  if (!(await tableExists(db, 'playbooks'))) return;
  await addColumnIfMissing(db, 'playbooks', 'provider_id', 'TEXT');
  await addColumnIfMissing(db, 'playbooks', 'model', 'TEXT');
}

/** The outbox columns that versions up to `version` added. */
export async function addOutboxColumns(db: SqlRunner, version: number): Promise<void> {
  if (!(await tableExists(db, 'outbound_channel_messages'))) return;
  const table = 'outbound_channel_messages';
  if (version >= 38) await addColumnIfMissing(db, table, 'content', 'TEXT');
  if (version >= 42) {
    await addColumnIfMissing(db, table, 'kind', "TEXT NOT NULL DEFAULT 'message'");
    await addColumnIfMissing(db, table, 'payload_json', 'TEXT');
  }
  if (version >= 43) await addColumnIfMissing(db, table, 'delivery_attempt_id', 'TEXT');
  if (version >= 44) await addColumnIfMissing(db, table, 'context_conversation_id', 'TEXT');
}

/** Entry 43's rebuild: delivery attempts may be "queued". */
export async function allowQueuedDeliveryAttempts(db: SqlRunner): Promise<void> {
  if (!(await tableExists(db, 'scheduled_job_delivery_attempts'))) return;
  const rows = await db.select<{ sql: string }>(
    "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'scheduled_job_delivery_attempts'",
  );
  if ((rows[0]?.sql ?? '').includes("'queued'")) return;
  await rebuildTables(db, [
    {
      name: 'scheduled_job_delivery_attempts',
      create: deliveryAttemptsTable('scheduled_job_delivery_attempts', true),
      indexNames: deliveryAttemptIndexNames,
      createIndexes: deliveryAttemptIndexes,
    },
  ]);
}

async function moveChannelTargetsToPresets(db: SqlRunner): Promise<void> {
  await db.execute(channelPresetTables);
  for (const index of channelPresetIndexes) await db.execute(index);
  if (await tableExists(db, 'channel_targets')) {
    await db.execute(
      `INSERT OR IGNORE INTO channel_presets (id, name, channel_id, platform, address, trigger_word, created_at, updated_at)
       SELECT id, name, source_channel_id, platform, address, trigger_word, created_at, updated_at
       FROM channel_targets WHERE source_channel_id IS NOT NULL`,
    );
    if (await tableExists(db, 'channel_target_sender_groups')) {
      await db.execute(
        `INSERT OR IGNORE INTO channel_preset_sender_groups (preset_id, sender_group_id, created_at)
         SELECT target_id, sender_group_id, created_at FROM channel_target_sender_groups
         WHERE target_id IN (SELECT id FROM channel_presets)`,
      );
      await db.execute('DROP TABLE channel_target_sender_groups');
    }
    await db.execute('DROP TABLE channel_targets');
  }
  await addColumnIfMissing(
    db,
    'bot_bindings',
    'channel_preset_id',
    'TEXT REFERENCES channel_presets(id) ON DELETE SET NULL',
  );
}

const channelPresetTables = `CREATE TABLE IF NOT EXISTS channel_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  platform TEXT NOT NULL,
  address TEXT NOT NULL,
  trigger_word TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
)`;

const channelPresetIndexes = [
  `CREATE TABLE IF NOT EXISTS channel_preset_sender_groups (
  preset_id TEXT NOT NULL REFERENCES channel_presets(id) ON DELETE CASCADE,
  sender_group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL ${now},
  PRIMARY KEY (preset_id, sender_group_id)
)`,
  'CREATE INDEX IF NOT EXISTS idx_channel_presets_channel ON channel_presets(channel_id)',
  'CREATE INDEX IF NOT EXISTS idx_channel_presets_platform ON channel_presets(platform)',
];

interface LocalRuntime {
  id: string;
  name: string;
  baseUrl: string;
  healthPath: string;
  processName: string;
  engine: string;
  providerType: string;
}

const localRuntimes: LocalRuntime[] = [
  { id: 'local-ai-llamacpp', name: 'Local AI - LLaMA.cpp', baseUrl: 'http://127.0.0.1:11454', healthPath: '/health', processName: 'vesk-tarn-ai-cpp', engine: 'llamacpp', providerType: '' },
  { id: 'local-ai-mlx', name: 'Local AI - MLX', baseUrl: 'http://127.0.0.1:11973', healthPath: '/health', processName: 'vesk-mlx-oriel', engine: 'mlx', providerType: 'mlx' },
  { id: 'local-ai-ollama', name: 'Local AI - Ollama', baseUrl: 'http://127.0.0.1:11434', healthPath: '/api/tags', processName: 'ollama', engine: 'ollama', providerType: 'ollama' },
];

const normalizedBaseUrl = "replace(lower(rtrim(trim(COALESCE(p.base_url, '')), '/')), 'localhost', '127.0.0.1')";

async function introduceManagedServices(db: SqlRunner): Promise<void> {
  await db.execute(`CREATE TABLE IF NOT EXISTS managed_services (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    provider_id TEXT,
    install_state TEXT NOT NULL DEFAULT 'not_installed',
    runtime_state TEXT NOT NULL DEFAULT 'unknown',
    desired_state TEXT NOT NULL DEFAULT 'stopped',
    autostart INTEGER NOT NULL DEFAULT 0,
    managed INTEGER NOT NULL DEFAULT 1,
    base_url TEXT,
    health_url TEXT,
    process_name TEXT,
    install_path TEXT,
    data_path TEXT,
    version TEXT,
    config_json TEXT,
    metadata_json TEXT,
    last_error TEXT,
    installed_at TEXT,
    last_seen_at TEXT,
    last_started_at TEXT,
    last_stopped_at TEXT,
    created_at TEXT NOT NULL ${now},
    updated_at TEXT NOT NULL ${now}
  )`);
  await db.execute('CREATE INDEX IF NOT EXISTS idx_managed_services_kind ON managed_services(kind)');
  await db.execute('CREATE INDEX IF NOT EXISTS idx_managed_services_runtime ON managed_services(runtime_state)');
  await db.execute('CREATE INDEX IF NOT EXISTS idx_managed_services_provider ON managed_services(provider_id)');
  for (const runtime of localRuntimes) {
    await db.execute(
      `INSERT OR IGNORE INTO managed_services (id, kind, name, provider_id, install_state, runtime_state,
         desired_state, autostart, managed, base_url, health_url, process_name, config_json,
         metadata_json, installed_at, last_seen_at)
       SELECT $1, 'local_ai', $2, p.id, 'installed', 'unknown', 'running', 1, 1, $3, $4, $5,
              json_object('engine', $6, 'source', 'provider_migration'),
              json_object('migrated_from', 'providers'), ${SQL_NOW}, ${SQL_NOW}
       FROM providers p
       WHERE ${normalizedBaseUrl} = $3 OR ($7 <> '' AND p.type = $7)
       ORDER BY p.created_at, p.id LIMIT 1`,
      [
        runtime.id,
        runtime.name,
        runtime.baseUrl,
        runtime.baseUrl + runtime.healthPath,
        runtime.processName,
        runtime.engine,
        runtime.providerType,
      ],
    );
  }
}

export const MIDDLE_MIGRATIONS: LegacyMigration[] = [
  {
    version: 28,
    run: `
CREATE TABLE IF NOT EXISTS playbook_schedules (
  id TEXT PRIMARY KEY,
  playbook_id TEXT NOT NULL,
  label TEXT NOT NULL,
  run_kind TEXT NOT NULL CHECK (run_kind IN ('dry_run', 'run')),
  cadence TEXT NOT NULL CHECK (cadence IN ('daily', 'weekly')),
  weekday INTEGER CHECK (weekday BETWEEN 0 AND 6),
  time_of_day TEXT NOT NULL,
  workspace_path TEXT,
  provider_id TEXT NOT NULL,
  model TEXT NOT NULL,
  input_values_json TEXT NOT NULL DEFAULT '{}',
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run_at TEXT,
  next_run_at TEXT NOT NULL,
  last_error TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_playbook_schedules_next_run ON playbook_schedules(enabled, next_run_at);
CREATE INDEX IF NOT EXISTS idx_playbook_schedules_playbook ON playbook_schedules(playbook_id, created_at DESC)`,
  },
  {
    version: 29,
    run: `
CREATE TABLE IF NOT EXISTS playbook_schedule_dispatches (
  id TEXT PRIMARY KEY,
  schedule_id TEXT NOT NULL REFERENCES playbook_schedules(id) ON DELETE CASCADE,
  playbook_id TEXT NOT NULL,
  label TEXT NOT NULL,
  run_kind TEXT NOT NULL CHECK (run_kind IN ('dry_run', 'run')),
  workspace_path TEXT,
  provider_id TEXT NOT NULL,
  model TEXT NOT NULL,
  input_values_json TEXT NOT NULL DEFAULT '{}',
  scheduled_for TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
  attempt_count INTEGER NOT NULL DEFAULT 0,
  claimed_at TEXT,
  completed_at TEXT,
  error TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_playbook_schedule_dispatches_schedule_slot ON playbook_schedule_dispatches(schedule_id, scheduled_for);
CREATE INDEX IF NOT EXISTS idx_playbook_schedule_dispatches_status_scheduled ON playbook_schedule_dispatches(status, scheduled_for, created_at DESC)`,
  },
  {
    version: 30,
    run: `
${scheduledJobsTable('scheduled_jobs', false)};
${dispatchesTable('scheduled_job_dispatches', false)};
${scheduledJobIndexes.join(';\n')};
${dispatchIndexes.join(';\n')};
INSERT INTO scheduled_jobs (id, label, job_kind, resource_kind, resource_id, trigger_kind,
    cron_expression, run_at, timezone, payload_json, enabled, last_run_at, next_run_at, last_error,
    created_at, updated_at)
  SELECT s.id, s.label, 'playbook', 'playbook', s.playbook_id, 'cron', ${scheduleCron}, NULL, 'local',
         ${playbookPayload('s')}, s.enabled, s.last_run_at, s.next_run_at, s.last_error,
         s.created_at, s.updated_at
  FROM playbook_schedules s
  WHERE NOT EXISTS (SELECT 1 FROM scheduled_jobs j WHERE j.id = s.id);
INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind, resource_id,
    payload_json, scheduled_for, status, attempt_count, claimed_at, completed_at, error, created_at,
    updated_at)
  SELECT d.id, d.schedule_id, d.label, 'playbook', 'playbook', d.playbook_id, ${playbookPayload('d')},
         d.scheduled_for, d.status, d.attempt_count, d.claimed_at, d.completed_at, d.error,
         d.created_at, d.updated_at
  FROM playbook_schedule_dispatches d
  WHERE EXISTS (SELECT 1 FROM scheduled_jobs j WHERE j.id = d.schedule_id)
    AND NOT EXISTS (SELECT 1 FROM scheduled_job_dispatches x WHERE x.id = d.id)`,
  },
  {
    version: 31,
    run: `
ALTER TABLE scheduled_job_dispatches ADD COLUMN result_json TEXT;
${destinationsTable('scheduled_job_destinations')};
${deliveryAttemptsTable('scheduled_job_delivery_attempts', false)};
${destinationIndexes.join(';\n')};
${deliveryAttemptIndexes.join(';\n')};
INSERT INTO scheduled_job_destinations (id, job_id, kind, config_json, enabled, position)
  SELECT j.id || ':in_app', j.id, 'in_app', '{}', 1, 0 FROM scheduled_jobs j
  WHERE NOT EXISTS (SELECT 1 FROM scheduled_job_destinations d WHERE d.job_id = j.id)`,
  },
  {
    version: 32,
    run: `
CREATE TABLE IF NOT EXISTS memory_packs (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
  current_revision_id TEXT,
  archived INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE TABLE IF NOT EXISTS working_briefs (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  linked_pack_id TEXT REFERENCES memory_packs(id) ON DELETE SET NULL,
  state_json TEXT NOT NULL DEFAULT '{}',
  dirty INTEGER NOT NULL DEFAULT 0,
  dirty_reason_json TEXT NOT NULL DEFAULT '[]',
  dirty_message_sequence INTEGER NOT NULL DEFAULT 0,
  last_reconciled_message_sequence INTEGER NOT NULL DEFAULT 0,
  last_saved_to_pack_message_sequence INTEGER NOT NULL DEFAULT 0,
  legacy_seed_json TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  UNIQUE (conversation_id)
);
CREATE TABLE IF NOT EXISTS memory_pack_revisions (
  id TEXT PRIMARY KEY,
  pack_id TEXT NOT NULL REFERENCES memory_packs(id) ON DELETE CASCADE,
  revision_number INTEGER NOT NULL,
  state_json TEXT NOT NULL DEFAULT '{}',
  created_from_brief_id TEXT REFERENCES working_briefs(id) ON DELETE SET NULL,
  source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
  revision_reason TEXT,
  created_at TEXT NOT NULL ${now},
  UNIQUE (pack_id, revision_number)
);
${memoryMountsTable('memory_mounts', ['conversation', 'bot', 'scheduled_job', 'playbook'])};
CREATE TABLE IF NOT EXISTS memory_reconciler_jobs (
  id TEXT PRIMARY KEY,
  brief_id TEXT NOT NULL REFERENCES working_briefs(id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
  priority INTEGER NOT NULL DEFAULT 0,
  reason_json TEXT NOT NULL DEFAULT '[]',
  available_at TEXT NOT NULL ${now},
  requested_at TEXT NOT NULL ${now},
  started_at TEXT,
  completed_at TEXT,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE TABLE IF NOT EXISTS memory_pack_search_docs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pack_id TEXT NOT NULL UNIQUE REFERENCES memory_packs(id) ON DELETE CASCADE,
  revision_id TEXT NOT NULL REFERENCES memory_pack_revisions(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  tags_json TEXT NOT NULL DEFAULT '[]',
  content_text TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL ${now}
);
CREATE VIRTUAL TABLE IF NOT EXISTS memory_pack_fts USING fts5(title, summary, tags, content_text);
${memoryMountsIndex};
CREATE INDEX IF NOT EXISTS idx_memory_pack_revisions_pack_created ON memory_pack_revisions(pack_id, revision_number DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_memory_packs_archived_updated ON memory_packs(archived, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_memory_reconciler_jobs_claim ON memory_reconciler_jobs(status, priority DESC, available_at ASC, requested_at ASC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_memory_reconciler_jobs_one_open ON memory_reconciler_jobs(brief_id) WHERE status IN ('pending', 'running');
CREATE INDEX IF NOT EXISTS idx_working_briefs_dirty ON working_briefs(dirty, updated_at DESC)`,
  },
  {
    version: 33,
    foreignKeysOff: true,
    run: (db) =>
      rebuildTables(db, [
        {
          name: 'scheduled_job_destinations',
          create: destinationsTable('scheduled_job_destinations'),
          indexNames: ['idx_scheduled_job_destinations_job'],
          createIndexes: destinationIndexes,
        },
        {
          name: 'scheduled_job_delivery_attempts',
          create: deliveryAttemptsTable('scheduled_job_delivery_attempts', false),
          indexNames: deliveryAttemptIndexNames,
          createIndexes: deliveryAttemptIndexes,
        },
      ]),
  },
  { version: 34, run: "ALTER TABLE shortcuts ADD COLUMN icon_key TEXT NOT NULL DEFAULT 'slash_square'" },
  {
    version: 35,
    run: async (db) => {
      await db.execute(channelPresetTables);
      for (const statement of channelPresetIndexes) await db.execute(statement);
    },
  },
  { version: 36, foreignKeysOff: true, run: moveChannelTargetsToPresets },
  {
    version: 37,
    foreignKeysOff: true,
    run: (db) =>
      rebuildTables(db, [
        { name: 'providers', create: providersTable('providers', true), indexNames: [], createIndexes: [] },
        {
          name: 'provider_custom_models',
          create: providerCustomModelsTable('provider_custom_models'),
          indexNames: [],
          createIndexes: [],
        },
      ]),
  },
  {
    version: 38,
    foreignKeysOff: true,
    run: async (db) => {
      await addPlaybookModelColumns(db);
      await addOutboxColumns(db, 38);
    },
  },
  {
    version: 39,
    run: `
ALTER TABLE playbooks ADD COLUMN auto_refine_enabled INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS playbook_refinement_candidates (
  id TEXT PRIMARY KEY,
  playbook_id TEXT NOT NULL REFERENCES playbooks(id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'dismissed', 'stale')),
  origin_kind TEXT NOT NULL CHECK (origin_kind IN ('local', 'bot')),
  source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
  source_session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
  source_user_message_id TEXT,
  source_assistant_message_id TEXT,
  workspace_path TEXT,
  provider_id TEXT,
  provider_name TEXT,
  model TEXT,
  input_values_json TEXT NOT NULL DEFAULT '{}',
  reflection_json TEXT NOT NULL,
  candidate_draft_json TEXT NOT NULL,
  changed_sections_json TEXT NOT NULL DEFAULT '[]',
  change_summary TEXT NOT NULL,
  base_playbook_signature TEXT NOT NULL,
  base_playbook_updated_at TEXT NOT NULL,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  reviewed_at TEXT
);
CREATE TABLE IF NOT EXISTS playbook_revisions (
  id TEXT PRIMARY KEY,
  playbook_id TEXT NOT NULL REFERENCES playbooks(id) ON DELETE CASCADE,
  revision_number INTEGER NOT NULL,
  snapshot_json TEXT NOT NULL,
  reason TEXT NOT NULL,
  source_candidate_id TEXT REFERENCES playbook_refinement_candidates(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_playbook_refinement_candidates_pending ON playbook_refinement_candidates(status, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_playbook_refinement_candidates_playbook ON playbook_refinement_candidates(playbook_id, status, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_playbook_revisions_created ON playbook_revisions(playbook_id, created_at DESC);
CREATE UNIQUE INDEX IF NOT EXISTS idx_playbook_revisions_number ON playbook_revisions(playbook_id, revision_number)`,
  },
  {
    version: 40,
    run: "ALTER TABLE scheduled_job_dispatches ADD COLUMN origin_kind TEXT NOT NULL DEFAULT 'scheduled'",
  },
  {
    version: 41,
    run: `
ALTER TABLE conversations ADD COLUMN pinned_at TEXT;
CREATE INDEX IF NOT EXISTS idx_conversations_pinned_updated ON conversations(pinned_at DESC, updated_at DESC)`,
  },
  { version: 42, run: (db) => addOutboxColumns(db, 42) },
  {
    version: 43,
    foreignKeysOff: true,
    run: async (db) => {
      await allowQueuedDeliveryAttempts(db);
      await addOutboxColumns(db, 43);
    },
  },
  { version: 44, run: (db) => addOutboxColumns(db, 44) },
  { version: 45, run: introduceManagedServices },
  {
    version: 46,
    run: `
ALTER TABLE conversations ADD COLUMN directory_access_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE bots ADD COLUMN directory_access_json TEXT NOT NULL DEFAULT '[]'`,
  },
  {
    version: 47,
    run: `
ALTER TABLE managed_services ADD COLUMN capabilities_json TEXT;
ALTER TABLE managed_services ADD COLUMN health_state TEXT NOT NULL DEFAULT 'unknown';
ALTER TABLE managed_services ADD COLUMN last_health_checked_at TEXT;
ALTER TABLE managed_services ADD COLUMN runtime_mode TEXT NOT NULL DEFAULT 'host';
ALTER TABLE managed_services ADD COLUMN consumer_scope TEXT NOT NULL DEFAULT 'host';
UPDATE managed_services
  SET capabilities_json = json_object('start', json('true'), 'stop', json('true'), 'restart', json('true'),
        'remove', json('true'), 'update', json('true'), 'health_check', json('true'), 'configure', json('true')),
      runtime_mode = 'host', consumer_scope = 'both'
  WHERE kind = 'local_ai' AND capabilities_json IS NULL`,
  },
  {
    version: 48,
    run: `
ALTER TABLE bots ADD COLUMN data_protection_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE playbooks ADD COLUMN data_protection_enabled INTEGER NOT NULL DEFAULT 0`,
  },
  {
    version: 49,
    run: `
ALTER TABLE bots ADD COLUMN container_network_mode TEXT NOT NULL DEFAULT 'off' CHECK (container_network_mode IN ('off', 'direct', 'proxy_enforced'));
UPDATE bots SET container_network_mode =
  CASE WHEN runtime_id = 'container' AND container_network_enabled = 1 THEN 'direct' ELSE 'off' END`,
  },
  {
    version: 50,
    run: `
ALTER TABLE providers ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
ALTER TABLE providers ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
UPDATE providers SET sort_order = (
  SELECT COUNT(*) FROM providers p
  WHERE p.created_at < providers.created_at OR (p.created_at = providers.created_at AND p.id < providers.id))`,
  },
];
