// The first-sync analysis: this device's rows against the cloud's, by record key.
import type { SyncChange } from './changes';

export interface FirstSyncSummary {
  cloudItemCount: number;
  thisDeviceItemCount: number;
  cloudOnlyCount: number;
  thisDeviceOnlyCount: number;
  identicalItemCount: number;
  conflictCount: number;
  remoteCursor: number;
  shouldRestoreFromCloud: boolean;
  needsChoice: boolean;
}

/** JSON text with object keys sorted at every level. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (value && typeof value === 'object') {
    const entries = Object.keys(value as object)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonicalJson((value as Record<string, unknown>)[key])}`);
    return `{${entries.join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

const BUILT_IN_GROUP_ID = 'anyone';

function comparable(change: SyncChange): unknown {
  if (change.table === 'sender_groups' && change.row?.id === BUILT_IN_GROUP_ID) {
    const { created_at: _created, updated_at: _updated, ...rest } = change.row;
    return rest;
  }
  return change.row;
}

export function sameRow(left: SyncChange, right: SyncChange): boolean {
  return canonicalJson(comparable(left)) === canonicalJson(comparable(right));
}

export function byRecordKey(changes: SyncChange[]): Map<string, SyncChange> {
  return new Map(changes.filter((change) => change.op === 'upsert' && change.row).map((change) => [change.recordKey, change]));
}

export function analyzeFirstSync(
  local: Map<string, SyncChange>,
  cloud: Map<string, SyncChange>,
  remoteCursor: number,
): FirstSyncSummary {
  let identical = 0;
  let conflicts = 0;
  let localOnly = 0;
  for (const [key, change] of local) {
    const remote = cloud.get(key);
    if (!remote) localOnly += 1;
    else if (sameRow(change, remote)) identical += 1;
    else conflicts += 1;
  }
  const cloudOnly = [...cloud.keys()].filter((key) => !local.has(key)).length;
  const clean = localOnly === 0 && conflicts === 0;
  return {
    cloudItemCount: cloud.size,
    thisDeviceItemCount: local.size,
    cloudOnlyCount: cloudOnly,
    thisDeviceOnlyCount: localOnly,
    identicalItemCount: identical,
    conflictCount: conflicts,
    remoteCursor,
    shouldRestoreFromCloud: remoteCursor > 0 && clean,
    needsChoice: remoteCursor > 0 && !clean,
  };
}

export type ConflictResolution = 'keep-cloud' | 'keep-this-device';

/** The cloud's rows, this device's where chosen, and the rows only this device has. */
export function mergedRows(
  local: Map<string, SyncChange>,
  cloud: Map<string, SyncChange>,
  conflicts: ConflictResolution | null,
): SyncChange[] {
  const merged = new Map(cloud);
  for (const [key, change] of local) {
    const remote = cloud.get(key);
    if (!remote) merged.set(key, change);
    else if (!sameRow(change, remote)) {
      if (!conflicts) throw new Error('Choose which version to keep before merging.');
      if (conflicts === 'keep-this-device') merged.set(key, change);
    }
  }
  return [...merged.values()];
}
