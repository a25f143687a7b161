// The services a service update notice can apply to, as this installation has them now.
import { invoke } from '../lib/backend';
import { modelsData } from '../models/data-access';
import { upsertManagedService, type ManagedServiceSnapshot } from '../models/managed-service-rows';
import type { UpdateTarget } from './service-notice';
import type { ComputerUseStatus } from '../tools';

export interface ContextSaverStatus {
  supported: boolean;
  installed: boolean;
  installed_version: string | null;
  latest_version: string | null;
  update_available: boolean;
  error: string | null;
}

declare module '../lib/commands' {
  interface BackendCommands {
    computer_use_stop_daemon: { args: NoArgs; result: void };
    computer_use_install_or_update: { args: NoArgs; result: ComputerUseStatus };
    context_saver_get_status: { args: NoArgs; result: ContextSaverStatus };
    context_saver_install_or_update: { args: NoArgs; result: ContextSaverStatus };
  }
}

const GROUPS: Record<string, string> = {
  local_ai: 'Local AI',
  data_protection: 'Privacy',
  search_engine: 'Search',
  network_proxy: 'Network',
};

const KIND_ALIASES: Record<string, string[]> = {
  local_ai: ['local-ai'],
  data_protection: ['privacy'],
  network_proxy: ['vuvaviz', 'container'],
};

const NOT_INSTALLED = ['not_installed', 'removed'];

interface ManagedRow {
  id: string;
  kind: string;
  name: string;
  install_state: string;
  version: string | null;
  capabilities_json: string | null;
  config_json: string | null;
}

function parsed(json: string | null): Record<string, unknown> {
  try {
    const value: unknown = json ? JSON.parse(json) : null;
    return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function managedTarget(row: ManagedRow): UpdateTarget {
  const engine = parsed(row.config_json).engine;
  return {
    source: 'managed',
    id: row.id,
    name: row.name,
    group: GROUPS[row.kind] ?? 'Service',
    aliases: [row.kind, row.name, ...(KIND_ALIASES[row.kind] ?? []), ...(typeof engine === 'string' ? [engine] : [])],
    installed: !NOT_INSTALLED.includes(row.install_state),
    canUpdate: parsed(row.capabilities_json).update === true,
    currentVersion: row.version,
  };
}

type ToolTarget = Pick<UpdateTarget, 'source' | 'id' | 'name' | 'aliases'>;

function toolTarget(tool: ToolTarget, installed: boolean, currentVersion: string | null): UpdateTarget {
  return { ...tool, group: 'Tools', installed, canUpdate: installed, currentVersion };
}

export function computerUseTarget(status: ComputerUseStatus): UpdateTarget {
  return toolTarget(
    { source: 'computer_use', id: 'computer-use', name: 'Computer Use', aliases: ['computer-use', 'computer_use', 'computer'] },
    status.supported && status.installed,
    status.version,
  );
}

export function contextSaverTarget(status: ContextSaverStatus): UpdateTarget {
  return toolTarget(
    {
      source: 'context_saver',
      id: 'context-saver',
      name: 'Output Trimming',
      aliases: ['context-saver', 'output-trimming', 'output_trimming'],
    },
    status.supported && status.installed,
    status.installed_version,
  );
}

/** Stores the backend's managed services first, keeping the user's desired state and autostart. */
export async function storeManagedServices(services: ManagedServiceSnapshot[]): Promise<void> {
  const db = await modelsData().db();
  for (const service of services) await upsertManagedService(db, service);
}

export async function collectUpdateTargets(): Promise<UpdateTarget[]> {
  try {
    await storeManagedServices(await invoke('list_managed_services'));
  } catch (error) {
    console.warn('[updates] could not refresh the managed services', error);
  }
  const db = await modelsData().db();
  const rows = await db.select<ManagedRow & Record<string, unknown>>(
    `SELECT id, kind, name, install_state, version, capabilities_json, config_json
     FROM managed_services WHERE managed = 1 ORDER BY id`,
  );
  const [computerUse, contextSaver] = await Promise.all([
    invoke('computer_use_status'),
    invoke('context_saver_get_status'),
  ]);
  return [...rows.map(managedTarget), computerUseTarget(computerUse), contextSaverTarget(contextSaver)];
}
