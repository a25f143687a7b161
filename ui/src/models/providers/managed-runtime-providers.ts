// Every running local runtime that the application manages gets a provider of its own, so its
// models show up without any set-up.

import { invokeOptional } from '../../lib/optional-command';
import { SQL_NOW } from '../../data/time';
import { modelsData, type SqlRunner } from '../data-access';
import { MANAGED_LOCAL_RUNTIMES } from '../local-runtime/runtime-definitions';
import { upsertManagedService } from '../managed-service-rows';
import { normalizeLocalBaseUrl, type ProviderType } from './provider-types';

interface RuntimeTarget {
  providerId: string;
  name: string;
  type: ProviderType;
}

const RUNTIME_TARGETS: Record<string, RuntimeTarget> = Object.fromEntries(
  Object.values(MANAGED_LOCAL_RUNTIMES).map((runtime) => [
    runtime.id,
    { providerId: `provider-${runtime.id}`, name: runtime.name, type: runtime.serviceType },
  ]),
);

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

/** Copies the backend's view of the managed runtimes into `managed_services`. */
async function refreshManagedServices(db: SqlRunner): Promise<void> {
  if (!window.__TARN_IPC__) return;
  try {
    const services = await invokeOptional('list_managed_local_ai_services');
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
