// Legacy migrations 52 to 68.
import type { SqlRunner } from '../sql-session';
import { SQL_NOW } from '../time';
import type { LegacyMigration } from './entry';
import { replaceTable } from './table-rebuild';
import {
  dispatchesTable,
  dispatchIndexes,
  memoryMountsIndex,
  memoryMountsTable,
  scheduledJobIndexes,
  scheduledJobsTable,
} from './tables';
import { normaliseStoredTimes } from './time-normalisation';
import { classifyAgentWorkspaces } from './workspace-mode';

const now = `DEFAULT (${SQL_NOW})`;

// The agent table as it stands at 53, without the old working-style check.
const botsAt53 = (name: string) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  name TEXT,
  status TEXT NOT NULL DEFAULT 'ready',
  workspace_path TEXT,
  directory_access_json TEXT NOT NULL DEFAULT '[]',
  custom_instructions TEXT,
  provider_id TEXT,
  model TEXT,
  working_style TEXT,
  runtime_id TEXT NOT NULL DEFAULT 'host',
  approval_mode TEXT NOT NULL DEFAULT 'balanced' CHECK (approval_mode IN ('guided', 'balanced', 'full')),
  shell_access_enabled INTEGER NOT NULL DEFAULT 0,
  container_network_mode TEXT NOT NULL DEFAULT 'off' CHECK (container_network_mode IN ('off', 'direct', 'proxy_enforced')),
  container_network_enabled INTEGER NOT NULL DEFAULT 0,
  web_access_enabled INTEGER NOT NULL DEFAULT 0,
  data_protection_enabled INTEGER NOT NULL DEFAULT 0,
  channel_platform TEXT,
  channel_chat_id TEXT,
  channel_trigger_word TEXT,
  channel_sender_group_ids TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
)`;

async function rebuildMemoryMounts(db: SqlRunner, ownerTypes: readonly string[]): Promise<void> {
  await replaceTable(db, 'memory_mounts', (table) => memoryMountsTable(table, ownerTypes));
  await db.execute(memoryMountsIndex);
}

async function introduceWorkingStyles(db: SqlRunner): Promise<void> {
  await db.execute(`CREATE TABLE IF NOT EXISTS assistant_working_styles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    prompt_lines_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL ${now},
    updated_at TEXT NOT NULL ${now}
  )`);
  await db.execute(
    'CREATE UNIQUE INDEX IF NOT EXISTS idx_assistant_working_styles_name ON assistant_working_styles(lower(name))',
  );
  await replaceTable(db, 'bots', botsAt53);
  await rebuildMemoryMounts(db, ['conversation', 'bot', 'scheduled_job', 'playbook', 'working_style']);
}

async function introduceChatFolders(db: SqlRunner): Promise<void> {
  await db.execute(`CREATE TABLE IF NOT EXISTS chat_folders (
    id TEXT PRIMARY KEY,
    parent_id TEXT REFERENCES chat_folders(id) ON DELETE SET NULL,
    name TEXT NOT NULL,
    learning_enabled INTEGER NOT NULL DEFAULT 0,
    default_pack_id TEXT REFERENCES memory_packs(id) ON DELETE SET NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL ${now},
    updated_at TEXT NOT NULL ${now}
  )`);
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_chat_folders_parent_sort ON chat_folders(parent_id, sort_order ASC, lower(name) ASC)',
  );
  await db.execute(
    'ALTER TABLE conversations ADD COLUMN folder_id TEXT REFERENCES chat_folders(id) ON DELETE SET NULL',
  );
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_conversations_folder_updated ON conversations(folder_id, updated_at DESC)',
  );
  await db.execute(`CREATE TABLE IF NOT EXISTS folder_memory_candidates (
    id TEXT PRIMARY KEY,
    folder_id TEXT NOT NULL REFERENCES chat_folders(id) ON DELETE CASCADE,
    source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    source_brief_id TEXT REFERENCES working_briefs(id) ON DELETE SET NULL,
    kind TEXT NOT NULL CHECK (kind IN ('fact', 'constraint', 'decision', 'task', 'artifact')),
    key TEXT,
    value TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'dismissed')),
    created_at TEXT NOT NULL ${now},
    updated_at TEXT NOT NULL ${now}
  )`);
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_folder_memory_candidates_folder_status ON folder_memory_candidates(folder_id, status, created_at DESC)',
  );
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_folder_memory_candidates_source ON folder_memory_candidates(source_conversation_id, folder_id)',
  );
  await rebuildMemoryMounts(db, [
    'conversation',
    'folder',
    'bot',
    'scheduled_job',
    'playbook',
    'working_style',
  ]);
}

const toolCallStatus = "json_extract(t.value, '$.status')";
const messageMeta = (key: string) =>
  `CASE WHEN json_valid(m.metadata) THEN json_extract(m.metadata, '$.${key}') END`;

// Only object entries are read: json_type on the unquoted value of a text entry fails.
const usageEvents = `
CREATE TABLE IF NOT EXISTS model_usage_events (
  id TEXT PRIMARY KEY,
  task TEXT NOT NULL,
  provider_id TEXT,
  provider_name TEXT,
  provider_type TEXT,
  model TEXT NOT NULL,
  assignment_id TEXT,
  assignment_label TEXT,
  assignment_source TEXT CHECK (assignment_source IN ('assignment', 'fallback') OR assignment_source IS NULL),
  assignment_configured INTEGER,
  conversation_id TEXT,
  session_id TEXT,
  attempt INTEGER,
  input_tokens INTEGER NOT NULL DEFAULT 0 CHECK (input_tokens >= 0),
  output_tokens INTEGER NOT NULL DEFAULT 0 CHECK (output_tokens >= 0),
  total_tokens INTEGER NOT NULL DEFAULT 0 CHECK (total_tokens >= 0),
  is_seeded INTEGER NOT NULL DEFAULT 0,
  metadata_json TEXT,
  created_at TEXT NOT NULL ${now}
);
CREATE TABLE IF NOT EXISTS tool_call_usage_events (
  id TEXT PRIMARY KEY,
  tool_call_id TEXT,
  tool_name TEXT NOT NULL,
  status TEXT CHECK (status IN ('pending', 'executing', 'completed', 'failed') OR status IS NULL),
  provider_id TEXT,
  provider_name TEXT,
  provider_type TEXT,
  model TEXT,
  conversation_id TEXT,
  session_id TEXT,
  message_id TEXT,
  is_seeded INTEGER NOT NULL DEFAULT 0,
  metadata_json TEXT,
  created_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_model_usage_events_created_at ON model_usage_events(created_at);
CREATE INDEX IF NOT EXISTS idx_model_usage_events_provider_model_created ON model_usage_events(provider_id, model, created_at);
CREATE INDEX IF NOT EXISTS idx_model_usage_events_seeded_created ON model_usage_events(is_seeded, created_at);
CREATE INDEX IF NOT EXISTS idx_model_usage_events_session_created ON model_usage_events(session_id, created_at);
CREATE INDEX IF NOT EXISTS idx_tool_call_usage_events_created_at ON tool_call_usage_events(created_at);
CREATE UNIQUE INDEX IF NOT EXISTS idx_tool_call_usage_events_message_tool ON tool_call_usage_events(message_id, tool_call_id) WHERE message_id IS NOT NULL AND tool_call_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_tool_call_usage_events_provider_model_created ON tool_call_usage_events(provider_id, model, created_at);
CREATE INDEX IF NOT EXISTS idx_tool_call_usage_events_seeded_created ON tool_call_usage_events(is_seeded, created_at);
CREATE INDEX IF NOT EXISTS idx_tool_call_usage_events_tool_created ON tool_call_usage_events(tool_name, created_at);
INSERT OR IGNORE INTO tool_call_usage_events (id, tool_call_id, tool_name, status, provider_id,
    provider_name, provider_type, model, conversation_id, session_id, message_id, is_seeded, created_at)
  SELECT lower(hex(randomblob(16))), json_extract(t.value, '$.id'), json_extract(t.value, '$.name'),
         CASE WHEN ${toolCallStatus} IN ('pending', 'executing', 'completed', 'failed') THEN ${toolCallStatus} END,
         ${messageMeta('providerId')}, ${messageMeta('providerName')}, ${messageMeta('providerType')},
         ${messageMeta('model')}, m.conversation_id, c.session_id, m.id, 0, m.created_at
  FROM messages m LEFT JOIN conversations c ON c.id = m.conversation_id,
       json_each(CASE WHEN json_valid(m.tool_calls) AND json_type(m.tool_calls) = 'array'
                      THEN m.tool_calls ELSE '[]' END) t
  WHERE CASE WHEN t.type = 'object' THEN json_type(t.value, '$.name') END = 'text'`;

async function widenScheduledJobTriggers(db: SqlRunner): Promise<void> {
  await replaceTable(
    db,
    'scheduled_job_dispatches',
    (table) => dispatchesTable(table, true),
    (tx, table) =>
      tx.execute(
        `INSERT INTO ${table} (id, job_id, label, job_kind, resource_kind, resource_id, payload_json,
           result_json, origin_kind, trigger_kind, trigger_event_json, summary, scheduled_for, status,
           attempt_count, claimed_at, completed_at, error, created_at, updated_at)
         SELECT d.id, d.job_id, d.label, d.job_kind, d.resource_kind, d.resource_id, d.payload_json,
                d.result_json, d.origin_kind,
                CASE WHEN d.origin_kind = 'manual' THEN 'manual'
                     ELSE (SELECT j.trigger_kind FROM scheduled_jobs j WHERE j.id = d.job_id) END,
                NULL, NULL, d.scheduled_for, d.status, d.attempt_count, d.claimed_at,
                d.completed_at, d.error, d.created_at, d.updated_at
         FROM scheduled_job_dispatches d`,
      ).then(() => undefined),
  );
  await replaceTable(db, 'scheduled_jobs', (table) => scheduledJobsTable(table, true));
  for (const index of [...scheduledJobIndexes, ...dispatchIndexes]) await db.execute(index);
}

export const LATE_MIGRATIONS: LegacyMigration[] = [
  {
    version: 52,
    run: `
CREATE TABLE IF NOT EXISTS mcp_servers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  transport_type TEXT NOT NULL DEFAULT 'stdio' CHECK (transport_type IN ('stdio', 'http')),
  transport_config TEXT NOT NULL DEFAULT '{}',
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_mcp_servers_name ON mcp_servers(name COLLATE NOCASE)`,
  },
  { version: 53, foreignKeysOff: true, run: introduceWorkingStyles },
  {
    version: 54,
    run: `
ALTER TABLE conversations ADD COLUMN working_style TEXT;
UPDATE conversations SET working_style = COALESCE(
    (SELECT json_extract(value, '$') FROM settings
     WHERE key = 'default_working_style' AND json_valid(value) AND json_type(value) = 'text'),
    'balanced')
  WHERE bot_id IS NULL`,
  },
  { version: 55, run: introduceChatFolders },
  {
    version: 56,
    run: `
ALTER TABLE folder_memory_candidates ADD COLUMN source_excerpt TEXT;
ALTER TABLE folder_memory_candidates ADD COLUMN rationale TEXT`,
  },
  {
    version: 57,
    run: `
ALTER TABLE bots ADD COLUMN data_protection_tool_outputs_enabled INTEGER NOT NULL DEFAULT 0;
UPDATE bots SET data_protection_tool_outputs_enabled = 1 WHERE data_protection_enabled = 1`,
  },
  { version: 58, run: 'ALTER TABLE providers ADD COLUMN metadata_json TEXT' },
  {
    version: 59,
    run: `
ALTER TABLE bots ADD COLUMN container_image TEXT;
ALTER TABLE bots ADD COLUMN container_environment_json TEXT NOT NULL DEFAULT '{"apt_packages":[],"python_packages":[]}';
ALTER TABLE bots ADD COLUMN container_cpu_limit REAL;
ALTER TABLE bots ADD COLUMN container_memory_limit_mb INTEGER`,
  },
  {
    version: 60,
    run: `
ALTER TABLE playbooks ADD COLUMN data_protection_tool_outputs_enabled INTEGER NOT NULL DEFAULT 0;
UPDATE playbooks SET data_protection_tool_outputs_enabled = 1 WHERE data_protection_enabled = 1`,
  },
  {
    version: 61,
    run: 'CREATE INDEX IF NOT EXISTS idx_chat_folders_created_name ON chat_folders(created_at DESC, lower(name) ASC, id ASC)',
  },
  {
    version: 62,
    run: `
DROP INDEX IF EXISTS idx_chat_folders_created_name;
CREATE INDEX idx_chat_folders_created_name ON chat_folders(created_at DESC, lower(name) ASC, id ASC)`,
  },
  {
    version: 63,
    run: `
ALTER TABLE conversations ADD COLUMN computer_use_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE bots ADD COLUMN computer_use_enabled INTEGER NOT NULL DEFAULT 0`,
  },
  {
    version: 64,
    run: `
CREATE TABLE IF NOT EXISTS assistant_turn_drafts (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_assistant_turn_drafts_conversation ON assistant_turn_drafts(conversation_id, updated_at)`,
  },
  { version: 65, run: classifyAgentWorkspaces },
  { version: 66, run: normaliseStoredTimes },
  { version: 67, run: usageEvents },
  { version: 68, foreignKeysOff: true, run: widenScheduledJobTriggers },
];
