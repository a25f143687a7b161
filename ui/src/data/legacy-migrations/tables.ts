// Table shapes of the legacy versions that more than one step creates. Scripts are cut at ";",
// so no text here may contain one.
import { SQL_NOW } from '../time';

const now = `DEFAULT (${SQL_NOW})`;

export const providersTable = (name: string, withMlx: boolean) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('anthropic','openai','openrouter','ollama'${withMlx ? ",'mlx'" : ''})),
  api_key TEXT,
  base_url TEXT,
  created_at TEXT NOT NULL ${now}
)`;

export const providerCustomModelsTable = (name: string) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  provider_id TEXT NOT NULL REFERENCES providers(id) ON DELETE CASCADE,
  model_id TEXT NOT NULL,
  display_name TEXT,
  capabilities_json TEXT,
  metadata_json TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  UNIQUE (provider_id, model_id)
)`;

export const channelsTable = (name: string, platformCheck: boolean) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  platform TEXT NOT NULL${platformCheck ? " CHECK (platform IN ('discord','telegram','whatsapp'))" : ''},
  token TEXT,
  trigger_word TEXT,
  created_at TEXT NOT NULL ${now}
)`;

export const sessionsTable = `CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('chat', 'bot')),
  bot_id TEXT REFERENCES bots(id) ON DELETE SET NULL,
  scope_key TEXT,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'archived')),
  state_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  last_used_at TEXT NOT NULL ${now},
  archived_at TEXT
)`;

export const deliveryAttemptsTable = (name: string, withQueued: boolean) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  dispatch_id TEXT NOT NULL REFERENCES scheduled_job_dispatches(id) ON DELETE CASCADE,
  destination_id TEXT NOT NULL REFERENCES scheduled_job_destinations(id) ON DELETE CASCADE,
  destination_kind TEXT NOT NULL CHECK (destination_kind IN ('in_app', 'desktop_notification', 'channel', 'mcp_tool')),
  status TEXT NOT NULL CHECK (status IN (${withQueued ? "'queued', " : ''}'delivered', 'failed', 'skipped')),
  error TEXT,
  response_json TEXT,
  delivered_at TEXT,
  created_at TEXT NOT NULL ${now}
)`;

export const deliveryAttemptIndexes = [
  'CREATE INDEX idx_scheduled_job_delivery_attempts_destination ON scheduled_job_delivery_attempts(destination_id, created_at DESC)',
  'CREATE INDEX idx_scheduled_job_delivery_attempts_dispatch ON scheduled_job_delivery_attempts(dispatch_id, created_at DESC)',
];

export const destinationsTable = (name: string) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('in_app', 'desktop_notification', 'channel', 'mcp_tool')),
  config_json TEXT NOT NULL DEFAULT '{}',
  enabled INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
)`;

export const destinationIndexes = [
  'CREATE INDEX idx_scheduled_job_destinations_job ON scheduled_job_destinations(job_id, position, created_at ASC)',
];

/** `scheduled_jobs` before (cron and once only) and after the trigger rebuild. */
export const scheduledJobsTable = (name: string, withTriggerColumns: boolean) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  job_kind TEXT NOT NULL CHECK (job_kind IN ('playbook', 'prompt')),
  resource_kind TEXT,
  resource_id TEXT,
  trigger_kind TEXT NOT NULL CHECK (trigger_kind IN (${withTriggerColumns ? "'manual', 'cron', 'once', 'folder.changed'" : "'cron', 'once'"})),
  cron_expression TEXT,
  run_at TEXT,
  timezone TEXT,${withTriggerColumns ? '\n  trigger_json TEXT,' : ''}
  payload_json TEXT NOT NULL DEFAULT '{}',${withTriggerColumns ? "\n  policy_json TEXT NOT NULL DEFAULT '{}'," : ''}
  state_json TEXT NOT NULL DEFAULT '{}',
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run_at TEXT,
  next_run_at TEXT,
  last_error TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  CHECK (
    (trigger_kind = 'cron' AND cron_expression IS NOT NULL AND run_at IS NULL)
    OR (trigger_kind = 'once' AND run_at IS NOT NULL AND cron_expression IS NULL)${
      withTriggerColumns
        ? "\n    OR (trigger_kind IN ('manual', 'folder.changed') AND cron_expression IS NULL AND run_at IS NULL)"
        : ''
    }
  )
)`;

export const scheduledJobIndexes = [
  'CREATE INDEX idx_scheduled_jobs_next_run ON scheduled_jobs(enabled, next_run_at)',
  'CREATE INDEX idx_scheduled_jobs_resource ON scheduled_jobs(resource_kind, resource_id, created_at DESC)',
];

/** `scheduled_job_dispatches` as entry 30 makes it (later columns come by additions or rebuild). */
export const dispatchesTable = (name: string, withTriggerColumns: boolean) => `CREATE TABLE ${name} (
  id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  job_kind TEXT NOT NULL CHECK (job_kind IN ('playbook', 'prompt')),
  resource_kind TEXT,
  resource_id TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}',${
    withTriggerColumns
      ? "\n  result_json TEXT,\n  origin_kind TEXT NOT NULL DEFAULT 'scheduled',\n  trigger_kind TEXT,\n  trigger_event_json TEXT,\n  summary TEXT,"
      : ''
  }
  scheduled_for TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
  attempt_count INTEGER NOT NULL DEFAULT 0,
  claimed_at TEXT,
  completed_at TEXT,
  error TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
)`;

export const dispatchIndexes = [
  'CREATE UNIQUE INDEX idx_scheduled_job_dispatches_job_slot ON scheduled_job_dispatches(job_id, scheduled_for)',
  'CREATE INDEX idx_scheduled_job_dispatches_status_scheduled ON scheduled_job_dispatches(status, scheduled_for, created_at DESC)',
];

export const memoryMountsTable = (name: string, ownerTypes: readonly string[]) => `CREATE TABLE ${name} (
  owner_type TEXT NOT NULL CHECK (owner_type IN (${ownerTypes.map((type) => `'${type}'`).join(', ')})),
  owner_id TEXT NOT NULL,
  pack_id TEXT NOT NULL REFERENCES memory_packs(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL ${now},
  PRIMARY KEY (owner_type, owner_id, pack_id)
)`;

export const memoryMountsIndex =
  'CREATE INDEX idx_memory_mounts_pack ON memory_mounts(pack_id, owner_type, owner_id)';

export const sessionIndexes = {
  botStatus: 'CREATE INDEX IF NOT EXISTS idx_sessions_bot_status ON sessions(bot_id, status)',
  oneActiveScope:
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_sessions_one_active_scope ON sessions(bot_id, scope_key) WHERE bot_id IS NOT NULL AND scope_key IS NOT NULL AND status = 'active'",
  conversationSession:
    'CREATE UNIQUE INDEX IF NOT EXISTS idx_conversations_session_id ON conversations(session_id) WHERE session_id IS NOT NULL',
};
