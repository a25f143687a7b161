// Rows of `managed_services`: the services the application runs for itself, as last seen. A row
// that already exists keeps the desired state and autostart the user chose, unless told otherwise.

import { storedJsonOrNull } from '../data/stored-json';
import { SQL_NOW } from '../data/time';
import type { SqlRunner } from './data-access';

/** A managed service as the backend describes it. */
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

/** Time stamps an upsert may set to now; the others keep what the row has. */
export type ManagedServiceStamp =
  | 'installed_at'
  | 'last_health_checked_at'
  | 'last_started_at'
  | 'last_stopped_at';

export interface ManagedServiceUpsertOptions {
  /** Stored choices to replace on update; by default a row keeps both. */
  replaceStored?: ReadonlyArray<'desired_state' | 'autostart'>;
  stamps?: readonly ManagedServiceStamp[];
}

function snapshotColumns(service: ManagedServiceSnapshot): [string, unknown][] {
  return [
    ['id', service.id],
    ['kind', service.kind],
    ['name', service.name],
    ['install_state', service.install_state],
    ['runtime_state', service.runtime_state],
    ['desired_state', service.desired_state],
    ['health_state', service.health_state],
    ['autostart', service.autostart ? 1 : 0],
    ['managed', service.managed ? 1 : 0],
    ['runtime_mode', service.runtime_mode],
    ['consumer_scope', service.consumer_scope],
    ['base_url', service.base_url],
    ['health_url', service.health_url],
    ['process_name', service.process_name],
    ['install_path', service.install_path],
    ['data_path', service.data_path],
    ['version', service.version],
    ['capabilities_json', storedJsonOrNull(service.capabilities)],
    ['config_json', storedJsonOrNull(service.config)],
    ['metadata_json', storedJsonOrNull(service.metadata)],
    ['last_error', service.last_error],
  ];
}

/** Inserts or updates the service's row; it is seen and updated now. */
export async function upsertManagedService(
  db: SqlRunner,
  service: ManagedServiceSnapshot,
  options: ManagedServiceUpsertOptions = {},
): Promise<void> {
  const columns = snapshotColumns(service);
  const stamped = ['last_seen_at', 'created_at', 'updated_at', ...(options.stamps ?? [])];
  const names = [...columns.map(([name]) => name), ...stamped];
  const placeholders = [
    ...columns.map((_, index) => `$${index + 1}`),
    ...stamped.map(() => SQL_NOW),
  ];
  const replaced = new Set<string>(options.replaceStored ?? []);
  const keptOnUpdate = new Set(['id', 'created_at', 'desired_state', 'autostart']);
  const updates = names
    .filter((name) => !keptOnUpdate.has(name) || replaced.has(name))
    .map((name) => `${name} = excluded.${name}`);
  await db.execute(
    `INSERT INTO managed_services (${names.join(', ')})
     VALUES (${placeholders.join(', ')})
     ON CONFLICT(id) DO UPDATE SET ${updates.join(', ')}`,
    columns.map(([, value]) => value),
  );
}

declare module '../lib/commands' {
  interface BackendCommands {
    list_managed_local_ai_services: { args: NoArgs; result: ManagedServiceSnapshot[] };
  }
}
