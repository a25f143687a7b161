// Fitting a change to leave or enter this device: the row loses what only makes sense here
// (local columns, local addresses, secret values, the originals of protected text).
import type { Row, SyncChange } from './changes';

const LOCAL_COLUMNS: Record<string, readonly string[]> = {
  bots: ['workspace_path', 'directory_access_json', 'updated_at'],
  managed_services: [
    'install_state', 'runtime_state', 'health_state', 'desired_state', 'base_url', 'health_url',
    'process_name', 'install_path', 'data_path', 'version', 'capabilities_json', 'metadata_json',
    'last_error', 'installed_at', 'last_seen_at', 'last_health_checked_at', 'last_started_at',
    'last_stopped_at', 'updated_at',
  ],
  memory_pack_revisions: ['created_from_brief_id'],
  folder_memory_candidates: ['source_brief_id'],
  extension_trigger_subscriptions: ['cursor', 'health_json', 'last_checked_at', 'last_event_at'],
};

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A column holding JSON object text, rewritten by `edit`; anything else stays as it is.
function editJsonColumn(row: Row, column: string, edit: (object: JsonObject) => JsonObject): void {
  const text = row[column];
  if (typeof text !== 'string') return;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return;
  }
  if (isObject(parsed)) row[column] = JSON.stringify(edit(parsed));
}

function without(object: JsonObject, keys: string[]): JsonObject {
  const copy = { ...object };
  for (const key of keys) delete copy[key];
  return copy;
}

function portableTransport(config: JsonObject): JsonObject {
  const result = without(config, ['cwd', 'install_path']);
  if (isObject(config.env)) {
    delete result.env;
    const keys = Object.keys(config.env).sort();
    result.env_keys = keys;
    result.has_secure_env = keys.length > 0;
  }
  if (isObject(config.headers)) {
    delete result.headers;
    result.has_secure_headers = Object.keys(config.headers).length > 0;
  }
  return result;
}

function withoutOriginals(metadata: JsonObject): JsonObject {
  const protection = metadata.dataProtection;
  if (!isObject(protection)) return metadata;
  const parts = Array.isArray(protection.displayParts)
    ? protection.displayParts.map((part: unknown) => (isObject(part) ? without(part, ['originalValue']) : part))
    : protection.displayParts;
  const cleaned: JsonObject = { ...protection, originalsPersisted: false };
  if (parts !== undefined) cleaned.displayParts = parts;
  return { ...metadata, dataProtection: cleaned };
}

export function sanitizeRow(table: string, row: Row): Row {
  const copy: Row = { ...row };
  for (const column of LOCAL_COLUMNS[table] ?? []) delete copy[column];
  if (table === 'managed_services') {
    editJsonColumn(copy, 'config_json', (config) => without(config, ['base_url', 'host', 'models_path']));
  } else if (table === 'mcp_servers') {
    editJsonColumn(copy, 'transport_config', portableTransport);
  } else if (table === 'messages') {
    editJsonColumn(copy, 'metadata', withoutOriginals);
  }
  return copy;
}

export function sanitizeChange(change: SyncChange): SyncChange {
  return change.row ? { ...change, row: sanitizeRow(change.table, change.row) } : change;
}
