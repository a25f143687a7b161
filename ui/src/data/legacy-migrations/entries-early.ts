// Legacy migrations 1 to 26.
import { SQL_NOW } from '../time';
import type { LegacyMigration } from './entry';
import { introduceSessions } from './sessions-introduction';
import { tableExists } from './schema-helpers';
import { channelsTable, providersTable, sessionIndexes } from './tables';

const now = `DEFAULT (${SQL_NOW})`;

const rebuildProviders = `
ALTER TABLE providers RENAME TO providers_old;
${providersTable('providers', false)};
INSERT INTO providers (id, name, type, api_key, base_url, created_at)
  SELECT id, name, type, api_key, base_url, created_at FROM providers_old;
DROP TABLE providers_old`;

export const EARLY_MIGRATIONS: LegacyMigration[] = [
  {
    version: 1,
    run: `
CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT 'New Conversation',
  workspace_path TEXT,
  provider_id TEXT,
  model TEXT,
  system_prompt TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user','assistant','tool')),
  content TEXT NOT NULL DEFAULT '',
  tool_calls TEXT,
  metadata TEXT,
  sequence INTEGER NOT NULL,
  created_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_messages_conv ON messages(conversation_id, sequence);
CREATE INDEX IF NOT EXISTS idx_conversations_updated ON conversations(updated_at DESC);
${providersTable('IF NOT EXISTS providers', false)};
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS permissions (
  id TEXT PRIMARY KEY,
  conversation_id TEXT REFERENCES conversations(id) ON DELETE CASCADE,
  tool_name TEXT NOT NULL,
  path_pattern TEXT,
  action TEXT NOT NULL CHECK (action IN ('allow','deny','always_allow')),
  created_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_perms_conv ON permissions(conversation_id, tool_name)`,
  },
  { version: 2, run: 'ALTER TABLE providers ADD COLUMN default_model TEXT' },
  {
    version: 3,
    run: `
CREATE TABLE IF NOT EXISTS bots (
  id TEXT PRIMARY KEY,
  status TEXT NOT NULL DEFAULT 'ready',
  workspace_path TEXT,
  provider_id TEXT,
  model TEXT,
  runtime_id TEXT NOT NULL DEFAULT 'host',
  channel_platform TEXT,
  channel_chat_id TEXT,
  channel_trigger_word TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
)`,
  },
  { version: 4, run: 'ALTER TABLE bots ADD COLUMN name TEXT' },
  { version: 5, run: channelsTable('IF NOT EXISTS channels', true) },
  {
    version: 6,
    run: `
ALTER TABLE channels RENAME TO channels_old;
${channelsTable('channels', false)};
INSERT INTO channels (id, name, platform, token, trigger_word, created_at)
  SELECT id, name, platform, token, trigger_word, created_at FROM channels_old;
DROP TABLE channels_old`,
  },
  { version: 7, run: rebuildProviders },
  {
    version: 8,
    run: `
CREATE TABLE IF NOT EXISTS sender_groups (
  id TEXT PRIMARY KEY,
  name TEXT,
  is_builtin INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE TABLE IF NOT EXISTS sender_group_members (
  group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
  sender_id TEXT NOT NULL,
  created_at TEXT NOT NULL ${now},
  PRIMARY KEY (group_id, sender_id)
);
INSERT INTO sender_groups (id, name, is_builtin) VALUES ('anyone', 'Anyone', 1)
  ON CONFLICT(id) DO UPDATE SET name = excluded.name, is_builtin = 1;
ALTER TABLE bots ADD COLUMN channel_sender_group_ids TEXT;
UPDATE bots SET channel_sender_group_ids = '["anyone"]'
  WHERE channel_platform IS NOT NULL AND channel_sender_group_ids IS NULL`,
  },
  { version: 9, run: 'ALTER TABLE sender_group_members ADD COLUMN label TEXT' },
  {
    version: 10,
    run: 'ALTER TABLE bots ADD COLUMN container_network_enabled INTEGER NOT NULL DEFAULT 0',
  },
  { version: 11, run: 'ALTER TABLE conversations ADD COLUMN bot_id TEXT' },
  {
    version: 12,
    run: `
ALTER TABLE bots ADD COLUMN shell_access_enabled INTEGER NOT NULL DEFAULT 0;
UPDATE bots SET shell_access_enabled = CASE WHEN runtime_id = 'container' THEN 1 ELSE 0 END`,
  },
  {
    version: 13,
    // An agent table under its oldest name; a database that has both keeps "bots".
    run: async (db) => {
      if ((await tableExists(db, 'tarn_bots')) && !(await tableExists(db, 'bots'))) {
        await db.execute('ALTER TABLE tarn_bots RENAME TO bots');
      }
    },
  },
  { version: 14, run: 'ALTER TABLE bots ADD COLUMN custom_instructions TEXT' },
  { version: 15, run: rebuildProviders },
  {
    version: 16,
    run: `
CREATE TABLE IF NOT EXISTS provider_custom_models (
  id TEXT PRIMARY KEY,
  provider_id TEXT NOT NULL REFERENCES providers(id) ON DELETE CASCADE,
  model_id TEXT NOT NULL,
  display_name TEXT,
  capabilities_json TEXT,
  metadata_json TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  UNIQUE (provider_id, model_id)
)`,
  },
  {
    version: 17,
    run: `
ALTER TABLE bots ADD COLUMN web_access_enabled INTEGER NOT NULL DEFAULT 0;
UPDATE bots SET web_access_enabled =
  CASE WHEN runtime_id = 'container' AND container_network_enabled = 1 THEN 1 ELSE 0 END`,
  },
  {
    version: 18,
    run: `
CREATE TABLE IF NOT EXISTS bot_bindings (
  id TEXT PRIMARY KEY,
  bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
  channel_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  external_chat_id TEXT NOT NULL,
  trigger_word TEXT,
  is_primary INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_bot_bindings_bot_id ON bot_bindings(bot_id);
CREATE INDEX IF NOT EXISTS idx_bot_bindings_channel_route ON bot_bindings(channel_id, platform, external_chat_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_bot_bindings_one_primary ON bot_bindings(bot_id) WHERE is_primary = 1;
CREATE TABLE IF NOT EXISTS bot_binding_sender_groups (
  binding_id TEXT NOT NULL REFERENCES bot_bindings(id) ON DELETE CASCADE,
  sender_group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL ${now},
  PRIMARY KEY (binding_id, sender_group_id)
);
INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id, trigger_word, is_primary, created_at, updated_at)
  SELECT lower(hex(randomblob(16))), b.id,
         (SELECT c.id FROM channels c WHERE c.platform = b.channel_platform ORDER BY c.created_at, c.id LIMIT 1),
         b.channel_platform, b.channel_chat_id, b.channel_trigger_word, 1,
         COALESCE(b.updated_at, ${SQL_NOW}), COALESCE(b.updated_at, ${SQL_NOW})
  FROM bots b
  WHERE b.channel_platform IS NOT NULL AND b.channel_chat_id IS NOT NULL
    AND EXISTS (SELECT 1 FROM channels c WHERE c.platform = b.channel_platform)
    AND NOT EXISTS (SELECT 1 FROM bot_bindings x WHERE x.bot_id = b.id);
INSERT OR IGNORE INTO bot_binding_sender_groups (binding_id, sender_group_id)
  SELECT bb.id, j.value
  FROM bot_bindings bb JOIN bots b ON b.id = bb.bot_id,
       json_each(CASE
         WHEN json_valid(b.channel_sender_group_ids) AND json_type(b.channel_sender_group_ids) = 'array'
              AND json_array_length(b.channel_sender_group_ids) > 0
         THEN b.channel_sender_group_ids ELSE '["anyone"]' END) j
  WHERE bb.is_primary = 1 AND j.value IN (SELECT id FROM sender_groups)`,
  },
  {
    version: 19,
    run: `
CREATE TABLE sender_group_members_rebuilt (
  group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
  sender_identity TEXT NOT NULL,
  label TEXT,
  created_at TEXT NOT NULL ${now},
  PRIMARY KEY (group_id, sender_identity)
);
INSERT OR IGNORE INTO sender_group_members_rebuilt (group_id, sender_identity, label, created_at)
  SELECT m.group_id, m.sender_id, m.label, m.created_at FROM sender_group_members m
  WHERE instr(m.sender_id, ':') > 0
     OR NOT EXISTS (SELECT 1 FROM bot_binding_sender_groups g WHERE g.sender_group_id = m.group_id);
INSERT OR IGNORE INTO sender_group_members_rebuilt (group_id, sender_identity, label, created_at)
  SELECT m.group_id, lower(bb.platform) || ':' || bb.channel_id || ':' || m.sender_id, m.label, m.created_at
  FROM sender_group_members m
  JOIN bot_binding_sender_groups g ON g.sender_group_id = m.group_id
  JOIN bot_bindings bb ON bb.id = g.binding_id
  WHERE instr(m.sender_id, ':') = 0;
DROP TABLE sender_group_members;
ALTER TABLE sender_group_members_rebuilt RENAME TO sender_group_members`,
  },
  { version: 20, run: introduceSessions },
  { version: 21, run: sessionIndexes.oneActiveScope },
  {
    version: 22,
    run: `
ALTER TABLE bots ADD COLUMN approval_mode TEXT NOT NULL DEFAULT 'balanced' CHECK (approval_mode IN ('guided', 'balanced', 'full'));
CREATE TABLE IF NOT EXISTS permission_rules (
  id TEXT PRIMARY KEY,
  owner_type TEXT NOT NULL CHECK (owner_type IN ('conversation', 'bot')),
  owner_id TEXT NOT NULL,
  rule_key TEXT NOT NULL,
  action TEXT NOT NULL CHECK (action IN ('allow', 'deny')),
  created_at TEXT NOT NULL ${now}
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_permission_rules_owner_rule ON permission_rules(owner_type, owner_id, rule_key)`,
  },
  {
    version: 23,
    run: `
CREATE TABLE IF NOT EXISTS shortcuts (
  id TEXT PRIMARY KEY,
  scope_type TEXT NOT NULL CHECK (scope_type IN ('global', 'bot')),
  bot_id TEXT REFERENCES bots(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  prompt_template TEXT NOT NULL,
  input_hint TEXT,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_shortcuts_bot_name ON shortcuts(bot_id, lower(name)) WHERE scope_type = 'bot' AND bot_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS idx_shortcuts_global_name ON shortcuts(lower(name)) WHERE scope_type = 'global'`,
  },
  {
    version: 24,
    run: "ALTER TABLE bots ADD COLUMN working_style TEXT CHECK (working_style IN ('balanced', 'careful', 'builder', 'support', 'reviewer'))",
  },
  {
    version: 25,
    run: `
CREATE TABLE IF NOT EXISTS playbooks (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  scope_type TEXT NOT NULL CHECK (scope_type IN ('personal', 'workspace')),
  workspace_path TEXT,
  manifest_json TEXT NOT NULL,
  body_markdown TEXT NOT NULL,
  source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
  source_session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now}
);
CREATE INDEX IF NOT EXISTS idx_playbooks_scope ON playbooks(scope_type, workspace_path);
CREATE INDEX IF NOT EXISTS idx_playbooks_updated_at ON playbooks(updated_at DESC)`,
  },
  {
    version: 26,
    run: `
ALTER TABLE playbooks ADD COLUMN last_run_at TEXT;
ALTER TABLE playbooks ADD COLUMN last_dry_run_at TEXT;
CREATE TABLE IF NOT EXISTS playbook_teach_sessions (
  id TEXT PRIMARY KEY,
  conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
  source_session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
  state TEXT NOT NULL CHECK (state IN ('capturing', 'review', 'saved', 'cancelled')),
  start_message_sequence INTEGER NOT NULL,
  end_message_sequence INTEGER,
  provider_id TEXT,
  provider_name TEXT,
  model TEXT,
  workspace_path TEXT,
  conversation_title TEXT,
  draft_json TEXT,
  evidence_count INTEGER NOT NULL DEFAULT 0,
  saved_playbook_id TEXT REFERENCES playbooks(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL ${now},
  updated_at TEXT NOT NULL ${now},
  finished_at TEXT
);
CREATE TABLE IF NOT EXISTS playbook_teach_evidence (
  id TEXT PRIMARY KEY,
  teach_session_id TEXT NOT NULL REFERENCES playbook_teach_sessions(id) ON DELETE CASCADE,
  message_id TEXT,
  sequence INTEGER NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('user', 'assistant')),
  content TEXT NOT NULL,
  tool_calls_json TEXT,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_playbook_teach_evidence_session_sequence ON playbook_teach_evidence(teach_session_id, sequence);
CREATE INDEX IF NOT EXISTS idx_playbook_teach_sessions_conversation ON playbook_teach_sessions(conversation_id, state, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_playbook_teach_sessions_state ON playbook_teach_sessions(state, updated_at DESC)`,
  },
];
