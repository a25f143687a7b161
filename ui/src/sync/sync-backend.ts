// The backend's side of sync: the change queue, the snapshot, the pull cursor and applying
// remote changes inside the write pause.
import { invoke } from '../lib/backend';
import { appDbGate } from '../data/app-db';
import type { ManifestKind, SyncChange } from './changes';

export interface QueuedChangeStatus {
  count: number;
  earliestChangedAt: string | null;
  latestChangedAt: string | null;
}

export interface ApplyPayload {
  kind: ManifestKind;
  baseCursor: number | null;
  changes: SyncChange[];
}

export interface QueueEntry {
  recordKey: string;
  rowVersion: number;
  changedAt: string;
}

declare module '../lib/commands' {
  interface BackendCommands {
    sync_collect_snapshot: { args: NoArgs; result: SyncChange[] };
    sync_get_queued_changes: { args: { limit: number }; result: SyncChange[] };
    sync_has_queued_changes: { args: NoArgs; result: boolean };
    sync_get_queued_change_status: { args: NoArgs; result: QueuedChangeStatus };
    sync_clear_queued_changes: { args: { changes: QueueEntry[] }; result: void };
    sync_clear_all_queued_changes: { args: NoArgs; result: void };
    sync_get_last_pulled_cursor: { args: NoArgs; result: number };
    sync_set_last_pulled_cursor: { args: { cursor: number }; result: void };
    sync_apply_manifest: {
      args: { payload: ApplyPayload; cursor: number };
      result: { applied: number; skipped: number };
    };
    sync_set_database_write_pause: { args: { active: boolean }; result: void };
    sync_get_object_cursor: { args: { objectSha256: string }; result: number | null };
    sync_record_object: { args: { objectSha256: string; cursor: number }; result: void };
  }
}

/**
 * The stored objects this device has applied or uploaded, by digest, with the cursor each was
 * listed at: 0 for an upload not listed yet. A cursor once recorded is kept.
 */
export interface ObjectLedger {
  objectCursor(objectSha256: string): Promise<number | null>;
  recordObject(objectSha256: string, cursor: number): Promise<void>;
}

export interface SyncBackend extends ObjectLedger {
  collectSnapshot(): Promise<SyncChange[]>;
  queuedChanges(limit: number): Promise<SyncChange[]>;
  queuedStatus(): Promise<QueuedChangeStatus>;
  clearQueued(entries: QueueEntry[]): Promise<void>;
  clearAllQueued(): Promise<void>;
  lastPulledCursor(): Promise<number>;
  setLastPulledCursor(cursor: number): Promise<void>;
  /** Applies one manifest's changes with every other database writer held off. */
  apply(payload: ApplyPayload, cursor: number): Promise<{ applied: number; skipped: number }>;
}

const whole = (value: number) => Math.max(0, Math.floor(value));

async function applyPaused(payload: ApplyPayload, cursor: number) {
  await appDbGate.beginPause();
  try {
    await invoke('sync_set_database_write_pause', { active: true });
    try {
      return await invoke('sync_apply_manifest', { payload, cursor: whole(cursor) });
    } finally {
      await invoke('sync_set_database_write_pause', { active: false });
    }
  } finally {
    appDbGate.endPause();
  }
}

export const appSyncBackend: SyncBackend = {
  collectSnapshot: () => invoke('sync_collect_snapshot'),
  queuedChanges: (limit) => invoke('sync_get_queued_changes', { limit: whole(limit) }),
  queuedStatus: () => invoke('sync_get_queued_change_status'),
  clearQueued: (changes) => invoke('sync_clear_queued_changes', { changes }),
  clearAllQueued: () => invoke('sync_clear_all_queued_changes'),
  lastPulledCursor: () => invoke('sync_get_last_pulled_cursor'),
  setLastPulledCursor: (cursor) => invoke('sync_set_last_pulled_cursor', { cursor: whole(cursor) }),
  apply: applyPaused,
  objectCursor: (objectSha256) => invoke('sync_get_object_cursor', { objectSha256 }),
  recordObject: (objectSha256, cursor) => invoke('sync_record_object', { objectSha256, cursor: whole(cursor) }),
};
