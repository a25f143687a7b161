// The model's Data Sync tools: the state of sync on this device, its linked devices, a sync run,
// and the review and resolution of a first-sync choice, all through the window's stores.
import { type CloudDevice, useCloudAccount } from '../../account';
import {
  type ConflictResolution,
  deviceReady,
  type FirstSyncResolution,
  useDataSync,
} from '../../sync';
import { answer, type AppTool, objectSchema, pretty, registerAppTools, str, textProperty } from '../app/app-tool-kit';
import { type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';

const RESOLUTIONS: readonly FirstSyncResolution[] = ['restore-cloud', 'merge', 'use-this-device'];
const CONFLICT_CHOICES: readonly ConflictResolution[] = ['keep-cloud', 'keep-this-device'];
const NO_CHOICE_NEEDED = 'This device does not need a manual sync setup choice right now.';

async function loadAccount(): Promise<void> {
  const account = useCloudAccount.getState();
  if (!account.loaded) await account.load();
  const loaded = useCloudAccount.getState();
  if (loaded.configured && loaded.authState?.sessionToken) await loaded.refreshAccount();
}

function deviceStatus(status: string): string {
  return status === 'approved' ? 'ready' : status === 'pending' ? 'needs_approval' : status;
}

function deviceSummary(device: CloudDevice, currentId: string | null | undefined) {
  return {
    id: device.id,
    name: device.name ?? null,
    status: deviceStatus(device.status),
    is_current_device: device.id === currentId,
    created_at: device.createdAt ?? null,
    last_seen_at: device.lastSeenAt ?? null,
  };
}

function status() {
  const account = useCloudAccount.getState();
  const sync = useDataSync.getState();
  const signedIn = Boolean(account.authState?.sessionToken && account.user);
  return {
    configured: account.configured,
    signed_in: signedIn,
    features: account.cloudFeatures,
    current_device: account.device ? deviceSummary(account.device, account.device.id) : null,
    sync_ready: deviceReady() && sync.firstSyncChoice === null,
    needs_setup: signedIn && Boolean(account.cloudFeatures?.dataSync) && !deviceReady(),
    needs_first_sync_choice: sync.firstSyncChoice !== null,
    first_sync_choice: sync.firstSyncChoice,
    last_sync_at: sync.lastSyncAt,
    last_sync_summary: sync.lastSyncSummary,
    recovery_ready: Boolean(account.authState?.recoveryKey),
    auth_error: account.authError,
    sync_error: sync.syncError,
  };
}

/** The first reason this device cannot run `action`, or null. */
function refusal(notReady: string): string | null {
  const account = useCloudAccount.getState();
  if (!account.configured) return account.authError ?? 'Data Sync is not configured for this build.';
  if (!account.authState?.sessionToken || !account.user) return 'Vesk Tarn Cloud is not signed in on this device.';
  if (!account.cloudFeatures?.dataSync) return 'Data Sync is not enabled for this account.';
  if (!deviceReady()) return notReady;
  return null;
}

async function getSyncStatus(call: ToolCall): Promise<ToolCallResult> {
  await loadAccount();
  return answer(call, pretty(status()));
}

async function listSyncDevices(call: ToolCall): Promise<ToolCallResult> {
  await loadAccount();
  const account = useCloudAccount.getState();
  if (!account.authState?.sessionToken || !account.user) return answer(call, 'Vesk Tarn Cloud is not signed in on this device.');
  if (!account.cloudFeatures?.dataSync) return answer(call, 'Data Sync is not enabled for this account.');
  const current = account.device?.id ?? account.authState.deviceId ?? null;
  return answer(
    call,
    pretty({ current_device_id: current, devices: account.devices.map((device) => deviceSummary(device, current)) }),
  );
}

function blocked(call: ToolCall, reason: string): ToolCallResult {
  return answer(call, pretty({ blocked: true, reason, first_sync_choice: useDataSync.getState().firstSyncChoice }));
}

async function syncNow(call: ToolCall): Promise<ToolCallResult> {
  await loadAccount();
  const refused = refusal('This device is not ready to sync yet.');
  if (refused) return answer(call, refused, true);
  if (useDataSync.getState().firstSyncChoice) {
    return blocked(call, 'A first-time sync choice is still required before syncing can continue.');
  }
  const before = useDataSync.getState();
  await before.syncNow({ trigger: 'manual' });
  const after = useDataSync.getState();
  if (after.syncError) return answer(call, after.syncError, true);
  if (after.firstSyncChoice) return blocked(call, 'A first-time sync choice is required before syncing can continue.');
  return answer(
    call,
    pretty({
      synced: after.lastSyncAt !== before.lastSyncAt || after.lastSyncSummary !== before.lastSyncSummary,
      last_sync_at: after.lastSyncAt,
      last_sync_summary: after.lastSyncSummary,
    }),
  );
}

async function previewSyncSetup(call: ToolCall): Promise<ToolCallResult> {
  await loadAccount();
  const refused = refusal('This device is not ready to review sync setup yet.');
  if (refused) return answer(call, refused, true);
  const summary = useDataSync.getState().firstSyncChoice ?? (await useDataSync.getState().previewFirstSyncSetup());
  if (!summary) return answer(call, useDataSync.getState().syncError ?? 'Could not review sync setup for this device.', true);
  const note = summary.needsChoice
    ? 'Choose how to bring this device together with your saved cloud data before syncing continues.'
    : summary.cloudItemCount > 0 && summary.shouldRestoreFromCloud
      ? 'This device can restore your saved cloud data without replacing unique local work.'
      : NO_CHOICE_NEEDED;
  return answer(
    call,
    pretty({
      needs_choice: summary.needsChoice,
      recommendation: summary.shouldRestoreFromCloud ? 'restore-cloud' : null,
      available_actions: summary.needsChoice ? RESOLUTIONS : [],
      summary,
      note,
    }),
  );
}

async function resolveSyncSetup(call: ToolCall): Promise<ToolCallResult> {
  const resolution = str(call.input.resolution) as FirstSyncResolution;
  if (!RESOLUTIONS.includes(resolution)) {
    return answer(call, 'resolve_sync_setup requires resolution=restore-cloud|merge|use-this-device.', true);
  }
  const conflictInput = call.input.conflict_resolution;
  const conflicts = conflictInput === undefined || conflictInput === null ? null : (str(conflictInput) as ConflictResolution);
  if (conflictInput !== undefined && conflictInput !== null && !CONFLICT_CHOICES.includes(conflicts as ConflictResolution)) {
    return answer(call, 'conflict_resolution must be keep-cloud or keep-this-device.', true);
  }
  await loadAccount();
  const refused = refusal('This device is not ready to finish sync setup yet.');
  if (refused) return answer(call, refused, true);
  const summary = useDataSync.getState().firstSyncChoice ?? (await useDataSync.getState().previewFirstSyncSetup());
  if (!summary?.needsChoice) return answer(call, NO_CHOICE_NEEDED);
  if (resolution === 'merge' && summary.conflictCount > 0 && !conflicts) {
    return answer(
      call,
      'merge needs conflict_resolution=keep-cloud or keep-this-device when the same item differs on both sides.',
      true,
    );
  }
  const done = await useDataSync.getState().resolveFirstSyncChoice(resolution, conflicts);
  const after = useDataSync.getState();
  if (!done) return answer(call, after.syncError ?? 'Could not finish sync setup for this device.', true);
  return answer(
    call,
    pretty({
      applied: true,
      resolution,
      conflict_resolution: conflicts,
      last_sync_at: after.lastSyncAt,
      last_sync_summary: after.lastSyncSummary,
    }),
  );
}

const NO_INPUT = objectSchema({});

const TOOLS: Record<string, AppTool> = {
  [TOOL.get_sync_status]: {
    schema: { description: 'Shows whether Data Sync is ready on this device and how the last sync went.', input_schema: NO_INPUT },
    run: getSyncStatus,
  },
  [TOOL.list_sync_devices]: {
    schema: { description: 'Lists the devices linked to the Data Sync account.', input_schema: NO_INPUT },
    run: listSyncDevices,
  },
  [TOOL.sync_now]: {
    schema: { description: 'Runs Data Sync now: sends this device changes and brings in the others.', input_schema: NO_INPUT },
    run: syncNow,
  },
  [TOOL.preview_sync_setup]: {
    schema: {
      description: 'Compares this device with the saved cloud data before its first sync.',
      input_schema: NO_INPUT,
    },
    run: previewSyncSetup,
  },
  [TOOL.resolve_sync_setup]: {
    schema: {
      description: 'Finishes the first sync of this device with the chosen resolution.',
      input_schema: objectSchema(
        {
          resolution: { type: 'string', enum: [...RESOLUTIONS] },
          conflict_resolution: { ...textProperty('Which version wins when an item differs on both sides.'), enum: [...CONFLICT_CHOICES] },
        },
        ['resolution'],
      ),
    },
    run: resolveSyncSetup,
  },
};

/** Adds the five Data Sync tools; returns a function that removes them again. */
export function registerSyncTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, TOOLS);
}
