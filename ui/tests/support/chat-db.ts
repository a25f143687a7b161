// A fake backend whose application database has the backend's own definitions of the chat
// tables, and a managed chat workspace per conversation.
import { afterAll, beforeEach } from 'vitest';
import { freshSchemaSource, statementMigrationsSource } from './backend-schema';
import { installFakeBridge, type FakeBridge } from './fake-bridge';

const CHAT_TABLES = [
  'bots',
  'bot_bindings',
  'bot_binding_sender_groups',
  'memory_packs',
  'memory_pack_revisions',
  'memory_pack_search_docs',
  'chat_folders',
  'sessions',
  'conversations',
  'messages',
  'message_attachments',
  'assistant_turn_drafts',
  'settings',
  'permission_rules',
  'tool_call_usage_events',
  'model_usage_events',
  'scheduled_jobs',
  'scheduled_job_dispatches',
  'extension_trigger_subscriptions',
  'extension_trigger_dedupe',
  'working_briefs',
  'memory_reconciler_jobs',
  'folder_memory_candidates',
  'memory_mounts',
  'assistant_working_styles',
  'sender_groups',
  'sender_group_members',
  'channels',
  'channel_presets',
  'channel_preset_sender_groups',
  'outbound_channel_messages',
  'mcp_servers',
  'shortcuts',
  'playbooks',
  'playbook_schedules',
  'playbook_schedule_dispatches',
  'playbook_refinement_candidates',
  'playbook_revisions',
  'playbook_teach_sessions',
  'playbook_teach_evidence',
];

// A table's definition in the fresh schema (ending in ";"), else in a migration (ending in ")sql").
function tableDefinition(sources: readonly string[], table: string): string {
  const definition = new RegExp(
    `CREATE TABLE (?:IF NOT EXISTS )?"?${table}"? \\([\\s\\S]*?\\n\\)(?=;|\\)sql)`,
  );
  for (const source of sources) {
    const match = definition.exec(source);
    if (match) return match[0];
  }
  throw new Error(`Neither the fresh schema nor the migrations define the table ${table}`);
}

/** Creates the backend's own definitions of `tables` in a fake backend's database. */
export function addBackendTables(backend: FakeBridge, tables: readonly string[]): void {
  for (const table of tables) backend.sqlite.run(tableDefinition([freshSchemaSource, statementMigrationsSource], table));
}

export function installChatBackend(): FakeBridge {
  const backend = installFakeBridge();
  const sources = [freshSchemaSource, statementMigrationsSource];
  for (const table of CHAT_TABLES) backend.sqlite.run(tableDefinition(sources, table));
  // The backend's own migrations add later columns on top of the fresh schema.
  const additions = statementMigrationsSource.matchAll(
    /"(ALTER TABLE (?:conversations|channels) ADD COLUMN [^"]*)"/g,
  );
  for (const [, addition] of additions) backend.sqlite.run(addition ?? '');
  // Whole-table unique indexes are what upserts name as their conflict targets.
  const uniqueIndexes = freshSchemaSource.matchAll(/(CREATE UNIQUE INDEX \w+ ON (\w+)\([^;\n]*\));/g);
  for (const [, index, table] of uniqueIndexes) {
    if (CHAT_TABLES.includes(table ?? '') && !index?.includes(' WHERE ')) backend.sqlite.run(index ?? '');
  }
  backend.commands.set(
    'ensure_managed_chat_workspace',
    (args) => `/home/u/VeskTarn/workspaces/chats/${String(args.conversationId)}`,
  );
  return backend;
}

/** Empties the chat tables between tests. */
export function clearChatTables(backend: FakeBridge): void {
  for (const table of [...CHAT_TABLES].reverse()) backend.sqlite.run(`DELETE FROM ${table}`);
}

/** One chat backend for the test file: installed now, emptied before each test. */
export function useChatBackend(): FakeBridge {
  const backend = installChatBackend();
  beforeEach(() => clearChatTables(backend));
  afterAll(() => {
    delete window.__TARN_IPC__;
  });
  return backend;
}
