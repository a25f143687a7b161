// Every running local runtime that the application manages gets a provider of its own, so its
// models show up without any set-up.

import { invokeOptional } from '../../lib/optional-command';
import { modelsData, type SqlRunner } from '../data-access';
import { normalizeLocalBaseUrl, type ProviderType } from './provider-types';

const SQL_NOW = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

interface RuntimeTarget {
  providerId: string;
  name: string;
  type: ProviderType;
}

const RUNTIME_TARGETS: Record<string, RuntimeTarget> = {
  'local-ai-ollama': {
    providerId: 'provider-local-ai-ollama',
    name: 'Local AI - Ollama',
    type: 'ollama',
  },
  'local-ai-mlx': { providerId: 'provider-local-ai-mlx', name: 'Local AI - MLX', type: 'mlx' },
  'local-ai-llamacpp': {
    providerId: 'provider-local-ai-llamacpp',
    name: 'Local AI - LLaMA.cpp',
    type: 'openai',
  },
};

// Names the application itself gives such providers; a user's own name is kept.
const GENERIC_NAMES = new Set([
  'local ai',
  'local ai - ollama',
  'local ai - mlx',
  'local ai - llama.cpp',
  'llama.cpp endpoint',
  'llamacpp endpoint',
  'local llama.cpp',
  'mlx',
  'mlx endpoint',
  'ollama',
  'ollama endpoint',
]);

/** A managed local runtime as the backend describes it. */
export interface ManagedServiceSnapshot {
  id: string;
  kind: string;
  name: string;
  install_state: string;
  runtime_state: string;
  desired_state: string;
  health_state: string;
  autostart: boolean;
  managed: boolean;
  runtime_mode: string;
  consumer_scope: string;
  base_url: string | null;
  health_url: string | null;
  process_name: string | null;
  install_path: string | null;
  data_path: string | null;
  version: string | null;
  capabilities: unknown;
  config: unknown;
  metadata: unknown;
  last_error: string | null;
}

function jsonOrNull(value: unknown): string | null {
  return value === undefined || value === null ? null : JSON.stringify(value);
}

async function upsertManagedService(db: SqlRunner, service: ManagedServiceSnapshot) {
  await db.execute(
    `INSERT INTO managed_services (id, kind, name, install_state, runtime_state, desired_state,
       health_state, autostart, managed, runtime_mode, consumer_scope, base_url, health_url,
       process_name, install_path, data_path, version, capabilities_json, config_json,
       metadata_json, last_error, last_seen_at, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19,
       $20, $21, ${SQL_NOW}, ${SQL_NOW}, ${SQL_NOW})
     ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, name = excluded.name,
       install_state = excluded.install_state, runtime_state = excluded.runtime_state,
       health_state = excluded.health_state, managed = excluded.managed,
       runtime_mode = excluded.runtime_mode, consumer_scope = excluded.consumer_scope,
       base_url = excluded.base_url, health_url = excluded.health_url,
       process_name = excluded.process_name, install_path = excluded.install_path,
       data_path = excluded.data_path, version = excluded.version,
       capabilities_json = excluded.capabilities_json, config_json = excluded.config_json,
       metadata_json = excluded.metadata_json, last_error = excluded.last_error,
       last_seen_at = excluded.last_seen_at, updated_at = excluded.updated_at`,
    [
      service.id,
      service.kind,
      service.name,
      service.install_state,
      service.runtime_state,
      service.desired_state,
      service.health_state,
      service.autostart ? 1 : 0,
      service.managed ? 1 : 0,
      service.runtime_mode,
      service.consumer_scope,
      service.base_url,
      service.health_url,
      service.process_name,
      service.install_path,
      service.data_path,
      service.version,
      jsonOrNull(service.capabilities),
      jsonOrNull(service.config),
      jsonOrNull(service.metadata),
      service.last_error,
    ],
  );
}

/** Copies the backend's view of the managed runtimes into `managed_services`. */
async function refreshManagedServices(db: SqlRunner): Promise<void> {
  if (!window.__TARN_IPC__) return;
  try {
    const services = await invokeOptional<ManagedServiceSnapshot[]>(
      'list_managed_local_ai_services',
    );
    for (const service of services ?? []) await upsertManagedService(db, service);
  } catch (error) {
    console.warn('Unable to refresh managed local AI services', error);
  }
}

interface RunningRuntimeRow {
  id: string;
  provider_id: string | null;
  base_url: string;
  created_at: string;
  [column: string]: unknown;
}

interface ExistingProviderRow {
  id: string;
  name: string;
  type: string;
  base_url: string | null;
  sort_order: number;
  [column: string]: unknown;
}

/** Makes sure every running managed runtime has its provider. */
export async function ensureManagedRuntimeProviders(): Promise<void> {
  const db = await modelsData().db();
  await refreshManagedServices(db);
  const runtimes = await db.select<RunningRuntimeRow>(
    `SELECT id, provider_id, base_url, created_at FROM managed_services
     WHERE managed = 1 AND kind = 'local_ai' AND install_state = 'installed'
       AND runtime_state = 'running' AND base_url IS NOT NULL AND trim(base_url) <> ''
     ORDER BY created_at, id`,
  );
  if (runtimes.length === 0) return;

  const providers = await db.select<ExistingProviderRow>(
    'SELECT id, name, type, base_url, sort_order FROM providers',
  );
  let nextSortOrder = providers.reduce(
    (max, provider) => Math.max(max, Number(provider.sort_order) + 1),
    0,
  );
  const endpointOf = (type: string, url: string | null) =>
    `${type}:${normalizeLocalBaseUrl(type, url ?? '')}`;

  for (const runtime of runtimes) {
    const target = RUNTIME_TARGETS[runtime.id];
    if (!target) continue;
    const baseUrl = normalizeLocalBaseUrl(target.type, runtime.base_url);
    if (baseUrl === '') continue;
    const existing =
      providers.find((provider) => provider.id === runtime.provider_id) ??
      providers.find((provider) => provider.id === target.providerId) ??
      providers.find(
        (provider) => endpointOf(provider.type, provider.base_url) === `${target.type}:${baseUrl}`,
      );
    const id = existing?.id ?? target.providerId;
    const name =
      existing && !GENERIC_NAMES.has(existing.name.trim().toLowerCase())
        ? existing.name
        : target.name;
    const sortOrder = existing ? Number(existing.sort_order) : nextSortOrder++;

    await db.execute(
      `INSERT INTO providers (id, name, type, api_key, base_url, sort_order, hidden, created_at)
       VALUES ($1, $2, $3, NULL, $4, $5, 0, $6)
       ON CONFLICT(id) DO UPDATE SET name = excluded.name, type = excluded.type, base_url = excluded.base_url`,
      [id, name, target.type, baseUrl, sortOrder, runtime.created_at],
    );
    await db.execute(
      `UPDATE managed_services SET provider_id = $1, updated_at = ${SQL_NOW} WHERE id = $2`,
      [id, runtime.id],
    );
    if (!existing)
      providers.push({ id, name, type: target.type, base_url: baseUrl, sort_order: sortOrder });
  }
}
