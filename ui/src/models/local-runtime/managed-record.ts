// After something touches a local runtime, its `managed_services` row is brought in line with a
// fresh status from the backend; what the caller knows better is passed in and wins.

import { modelsData } from '../data-access';
import {
  upsertManagedService,
  type ManagedServiceSnapshot,
  type ManagedServiceStamp,
  type ManagedServiceUpsertOptions,
} from '../managed-service-rows';
import { jsonObjectOf } from '../providers/provider-rows';
import type { LocalRuntime } from '../providers/provider-types';
import type { LocalAiStatus, ManagedRuntimeDescription } from './local-ai-status';
import { MANAGED_LOCAL_RUNTIMES, sameLocalAddress } from './runtime-definitions';

/** Sent on the window after a runtime's record was written, for the screens that show it. */
export const MANAGED_RUNTIME_RECORDED_EVENT = 'vesk:managed-runtime-recorded';

export interface ManagedRecordUpdate {
  /** Who wrote the record, kept in its metadata, e.g. "detected_provider". */
  source: string;
  /** The runtime to record; the status's default one when left out. */
  runtime?: LocalRuntime;
  installState?: string;
  runtimeState?: string;
  healthState?: string;
  desiredState?: string;
  autostart?: boolean;
  selectedModel?: string;
  /** Further metadata, e.g. the action taken. */
  metadata?: Record<string, unknown>;
}

const ALL_CAPABILITIES = {
  start: true,
  stop: true,
  restart: true,
  remove: true,
  update: true,
  health_check: true,
  configure: true,
};

/** The runtime to record, named as its definition says unless the backend describes it. */
interface RecordTarget {
  runtime: LocalRuntime;
  description: ManagedRuntimeDescription | null;
  id: string;
  kind: string;
  name: string;
  baseUrl: string;
  healthUrl: string;
  processName: string;
}

function recordTarget(status: LocalAiStatus, requested: LocalRuntime | undefined): RecordTarget {
  const runtime = requested ?? status.default_provider_type;
  if (!runtime || !Object.hasOwn(MANAGED_LOCAL_RUNTIMES, runtime)) {
    throw new Error(`There is no managed local AI runtime "${String(runtime)}"`);
  }
  const definition = MANAGED_LOCAL_RUNTIMES[runtime];
  const described = status.managed_service;
  const description = described?.provider_type === runtime ? described : null;
  return {
    runtime,
    description,
    id: description?.id || definition.id,
    kind: description?.kind || definition.kind,
    name: description?.name || definition.name,
    baseUrl: description?.base_url || definition.baseUrl,
    healthUrl: description?.health_url || definition.healthUrl,
    processName: description?.process_name || definition.processName,
  };
}

function healthOf(runtimeState: string, installState: string): string {
  if (runtimeState === 'running') return 'healthy';
  return installState === 'installed' ? 'unhealthy' : 'unknown';
}

function recordFor(
  status: LocalAiStatus,
  target: RecordTarget,
  update: ManagedRecordUpdate,
  storedConfig: Record<string, unknown>,
): ManagedServiceSnapshot {
  const { runtime, description } = target;
  const { serviceType } = MANAGED_LOCAL_RUNTIMES[runtime];
  const service = (status.services ?? [])
    .filter((candidate) => candidate.provider_type === serviceType)
    .filter((candidate) => sameLocalAddress(candidate.endpoint, target.baseUrl))
    .sort((a, b) => Number(b.running) - Number(a.running))[0];

  const binaryInstalled = status.has_binary === true && status.default_provider_type === runtime;
  const runtimeState =
    update.runtimeState ?? (binaryInstalled && service?.running ? 'running' : 'stopped');
  const installState = update.installState ?? (binaryInstalled ? 'installed' : 'not_installed');
  const autostart = update.autostart ?? description?.autostart ?? true;
  const wantsRunning =
    (installState === 'installed' && autostart) ||
    runtimeState === 'running' ||
    runtimeState === 'starting';

  return {
    id: target.id,
    kind: target.kind,
    name: target.name,
    install_state: installState,
    runtime_state: runtimeState,
    desired_state: update.desiredState ?? (wantsRunning ? 'running' : 'stopped'),
    health_state: update.healthState ?? healthOf(runtimeState, installState),
    autostart,
    managed: true,
    runtime_mode: 'host',
    consumer_scope: 'both',
    base_url: target.baseUrl,
    health_url: target.healthUrl,
    process_name: target.processName,
    install_path: description?.install_path ?? null,
    data_path: description?.data_path ?? null,
    version: description?.version ?? null,
    capabilities: ALL_CAPABILITIES,
    config: {
      ...storedConfig,
      engine: runtime,
      provider_type: runtime,
      selected_model: update.selectedModel ?? storedConfig.selected_model,
    },
    metadata: {
      ...update.metadata,
      source: update.source,
      hardware: status.hardware ?? null,
      models: service?.models ?? [],
    },
    last_error: null,
  };
}

function upsertOptions(
  record: ManagedServiceSnapshot,
  update: ManagedRecordUpdate,
): ManagedServiceUpsertOptions {
  const given = { desired_state: update.desiredState, autostart: update.autostart };
  const stampedNow: Record<ManagedServiceStamp, boolean> = {
    last_health_checked_at: true,
    installed_at: record.install_state === 'installed',
    last_started_at: record.runtime_state === 'running',
    last_stopped_at: record.runtime_state === 'stopped',
  };
  return {
    replaceStored: (['desired_state', 'autostart'] as const).filter(
      (column) => given[column] !== undefined,
    ),
    stamps: (Object.keys(stampedNow) as ManagedServiceStamp[]).filter(
      (stamp) => stampedNow[stamp],
    ),
  };
}

/**
 * Upserts the `managed_services` row of a local runtime from a fresh status. A stored row keeps
 * its desired state and autostart unless the update gives them. Failures are only logged.
 */
export async function recordManagedRuntime(
  status: LocalAiStatus,
  update: ManagedRecordUpdate,
): Promise<void> {
  try {
    const db = await modelsData().db();
    const target = recordTarget(status, update.runtime);
    const [stored] = await db.select<{ config_json: string | null }>(
      'SELECT config_json FROM managed_services WHERE id = $1',
      [target.id],
    );
    const record = recordFor(status, target, update, jsonObjectOf(stored?.config_json) ?? {});
    await upsertManagedService(db, record, upsertOptions(record, update));
    window.dispatchEvent(new Event(MANAGED_RUNTIME_RECORDED_EVENT));
  } catch (error) {
    console.warn('Failed to update managed local AI service record', error);
  }
}
