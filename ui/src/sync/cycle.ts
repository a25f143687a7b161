// One sync cycle: mend a missing baseline, the first sync, pull, push and checkpoints.
import { logger } from '../lib/logger';
import { changeLength, type CheckpointStatus, type SyncChange } from './changes';
import { resolveFirstSync, runFirstSyncAnalysis, type FirstSyncAnalysis } from './first-sync';
import type { SyncBackend } from './sync-backend';
import type { SyncMode } from './summary-text';
import {
  checkpointStatus,
  passOwnListing,
  pullPage,
  readListedManifest,
  TooLargeError,
  uploadChanges,
  type SyncConnection,
} from './transfer';

export const MISSING_BASELINE =
  'Saved data in the cloud is missing its baseline. Open Vesk Tarn on a device that still has your data to repair sync.';
const QUEUE_READ = 500;
const BATCH_CHANGES = 200;
const BATCH_CHARACTERS = 512 * 1024;
const CHECKPOINT_DELTAS = 50;
const CHECKPOINT_BYTES = 10 * 1024 * 1024;
const CHECKPOINT_AGE_MS = 7 * 24 * 60 * 60 * 1000;

export interface SyncedResult {
  type: 'synced';
  mode: SyncMode;
  uploaded: number;
  downloaded: number;
  cursor: number;
  checkpointedItemCount: number;
}

export interface NeedsChoiceResult {
  type: 'needs-choice';
  analysis: FirstSyncAnalysis;
}

export type CycleResult = SyncedResult | NeedsChoiceResult;

/** The first changes of the queue that fit one delta. */
export function deltaBatch(queued: SyncChange[]): SyncChange[] {
  const batch: SyncChange[] = [];
  let characters = 0;
  for (const change of queued) {
    const length = changeLength(change);
    if (batch.length >= BATCH_CHANGES || (batch.length > 0 && characters + length > BATCH_CHARACTERS)) break;
    batch.push(change);
    characters += length;
  }
  return batch;
}

export function checkpointDue(status: CheckpointStatus, cursor: number, now: Date): boolean {
  if (!status.latestSnapshot || status.latestCursor !== cursor) return false;
  const deltas = status.deltaManifestCountSinceLatestSnapshot;
  if (deltas < 1) return false;
  const age = now.getTime() - Date.parse(status.latestSnapshot.createdAt);
  return deltas >= CHECKPOINT_DELTAS || status.deltaBytesSinceLatestSnapshot >= CHECKPOINT_BYTES || age >= CHECKPOINT_AGE_MS;
}

function synced(mode: SyncMode, uploaded: number, downloaded: number, cursor: number, checkpointed = 0): SyncedResult {
  return { type: 'synced', mode, uploaded, downloaded, cursor, checkpointedItemCount: checkpointed };
}

async function pull(connection: SyncConnection, backend: SyncBackend, from: number): Promise<{ cursor: number; downloaded: number }> {
  let cursor = from;
  let downloaded = 0;
  for (;;) {
    const page = await pullPage(connection, cursor);
    try {
      for (const record of page.manifests) {
        if (record.deviceId === connection.deviceId) {
          await passOwnListing(connection, backend, record);
        } else {
          const manifest = await readListedManifest(connection, backend, record);
          const { applied } = await backend.apply(
            { kind: manifest.kind, baseCursor: manifest.baseCursor, changes: manifest.changes },
            record.cursor,
          );
          downloaded += applied;
        }
        cursor = record.cursor;
      }
    } finally {
      if (cursor !== from) await backend.setLastPulledCursor(cursor);
    }
    if (!page.more) return { cursor, downloaded };
  }
}

async function push(connection: SyncConnection, backend: SyncBackend, from: number): Promise<{ cursor: number; uploaded: number }> {
  let cursor = from;
  let uploaded = 0;
  for (;;) {
    const batch = deltaBatch(await backend.queuedChanges(QUEUE_READ));
    if (batch.length === 0) return { cursor, uploaded };
    try {
      cursor = await uploadChanges(connection, backend, { kind: 'delta', purpose: 'standard', baseCursor: cursor, changes: batch });
    } catch (error) {
      if (!(error instanceof TooLargeError)) throw error;
      const snapshot = await backend.collectSnapshot();
      cursor = await uploadChanges(connection, backend, { kind: 'snapshot', purpose: 'checkpoint', baseCursor: cursor, changes: snapshot });
    }
    await backend.clearQueued(
      batch.map((change) => ({ recordKey: change.recordKey, rowVersion: change.rowVersion, changedAt: change.changedAt })),
    );
    await backend.setLastPulledCursor(cursor);
    uploaded += batch.length;
  }
}

async function maybeCheckpoint(
  connection: SyncConnection,
  backend: SyncBackend,
  cursor: number,
  earlier: CheckpointStatus | null,
): Promise<{ cursor: number; items: number } | null> {
  try {
    const status =
      earlier && earlier.latestCursor === cursor && !checkpointDue(earlier, cursor, connection.now())
        ? earlier
        : await checkpointStatus(connection);
    if (!checkpointDue(status, cursor, connection.now())) return null;
    const snapshot = await backend.collectSnapshot();
    if (snapshot.length === 0) return null;
    const next = await uploadChanges(connection, backend, { kind: 'snapshot', purpose: 'checkpoint', baseCursor: cursor, changes: snapshot });
    await backend.setLastPulledCursor(next);
    return { cursor: next, items: snapshot.length };
  } catch (error) {
    logger.warn('cloud-sync', 'checkpoint_upload_skipped', 'The checkpoint was not uploaded', {
      error: error instanceof Error ? error.message : String(error),
    });
    return null;
  }
}

export async function runSyncCycle(connection: SyncConnection, backend: SyncBackend): Promise<CycleResult> {
  let cursor = await backend.lastPulledCursor();
  const startedAt = cursor;
  let status: CheckpointStatus | null = null;
  if (cursor > 0) {
    status = await checkpointStatus(connection);
    if (!status.latestSnapshot) {
      const local = await backend.collectSnapshot();
      if (status.latestCursor !== 0 && local.length === 0) throw new Error(MISSING_BASELINE);
      await backend.setLastPulledCursor(0);
      cursor = 0;
      if (local.length > 0) {
        const next = await uploadChanges(connection, backend, { kind: 'snapshot', purpose: 'standard', baseCursor: status.latestCursor, changes: local });
        await backend.clearAllQueued();
        await backend.setLastPulledCursor(next);
        return synced('uploaded-snapshot', local.length, 0, next);
      }
    }
  }
  let analysis: FirstSyncAnalysis | null = null;
  if (cursor === 0) {
    analysis = await runFirstSyncAnalysis(connection, backend);
    if (analysis.summary.shouldRestoreFromCloud) {
      const restored = await resolveFirstSync(connection, backend, analysis, 'restore-cloud');
      return synced('restored', restored.uploaded, restored.downloaded, restored.cursor);
    }
    if (analysis.summary.needsChoice) return { type: 'needs-choice', analysis };
  }
  const pulled = await pull(connection, backend, cursor);
  cursor = pulled.cursor;
  let uploaded = 0;
  if (cursor === 0) {
    const local = analysis?.local ?? (await backend.collectSnapshot());
    if (local.length > 0) {
      cursor = await uploadChanges(connection, backend, {
        kind: 'snapshot',
        purpose: 'standard',
        baseCursor: analysis?.cloud.remoteCursor ?? 0,
        changes: local,
      });
      await backend.clearAllQueued();
      await backend.setLastPulledCursor(cursor);
      uploaded += local.length;
    }
  }
  const pushed = await push(connection, backend, cursor);
  cursor = pushed.cursor;
  uploaded += pushed.uploaded;
  const mode: SyncMode = startedAt === 0 && uploaded > 0 && pulled.downloaded === 0 ? 'uploaded-snapshot' : 'incremental';
  if (mode === 'incremental' && cursor > 0) {
    const checkpoint = await maybeCheckpoint(connection, backend, cursor, status);
    if (checkpoint) return synced('checkpointed-snapshot', uploaded, pulled.downloaded, checkpoint.cursor, checkpoint.items);
  }
  return synced(mode, uploaded, pulled.downloaded, cursor);
}
