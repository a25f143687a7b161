// The first time a device meets the cloud data: the analysis and its three resolutions.
import { analyzeFirstSync, byRecordKey, mergedRows, type ConflictResolution, type FirstSyncSummary } from './analysis';
import type { SyncChange } from './changes';
import type { SyncBackend } from './sync-backend';
import type { SyncMode } from './summary-text';
import { pullCloudState, uploadChanges, type CloudState, type SyncConnection } from './transfer';

export type FirstSyncResolution = 'restore-cloud' | 'merge' | 'use-this-device';

export interface FirstSyncAnalysis {
  summary: FirstSyncSummary;
  local: SyncChange[];
  cloud: CloudState;
}

export interface ResolutionResult {
  mode: SyncMode;
  uploaded: number;
  downloaded: number;
  cursor: number;
}

export async function runFirstSyncAnalysis(connection: SyncConnection, backend: SyncBackend): Promise<FirstSyncAnalysis> {
  const [local, cloud] = await Promise.all([backend.collectSnapshot(), pullCloudState(connection, backend)]);
  return { summary: analyzeFirstSync(byRecordKey(local), cloud.changes, cloud.remoteCursor), local, cloud };
}

async function restoreCloud(connection: SyncConnection, backend: SyncBackend, analysis: FirstSyncAnalysis): Promise<ResolutionResult> {
  const rows = [...analysis.cloud.changes.values()];
  let cursor = analysis.cloud.remoteCursor;
  const { applied } = await backend.apply({ kind: 'snapshot', baseCursor: null, changes: rows }, cursor);
  let uploaded = 0;
  if (analysis.cloud.repaired) {
    try {
      cursor = await uploadChanges(connection, backend, { kind: 'snapshot', purpose: 'standard', baseCursor: cursor, changes: rows });
      uploaded = rows.length;
    } catch (error) {
      await backend.setLastPulledCursor(0);
      throw error;
    }
  }
  await backend.setLastPulledCursor(cursor);
  return { mode: 'restored', uploaded, downloaded: applied, cursor };
}

async function useThisDevice(connection: SyncConnection, backend: SyncBackend, analysis: FirstSyncAnalysis): Promise<ResolutionResult> {
  const cursor = await uploadChanges(connection, backend, {
    kind: 'snapshot',
    purpose: 'standard',
    baseCursor: analysis.cloud.remoteCursor,
    changes: analysis.local,
  });
  await backend.clearAllQueued();
  await backend.setLastPulledCursor(cursor);
  return { mode: 'replaced-cloud', uploaded: analysis.local.length, downloaded: 0, cursor };
}

async function merge(
  connection: SyncConnection,
  backend: SyncBackend,
  analysis: FirstSyncAnalysis,
  conflicts: ConflictResolution | null,
): Promise<ResolutionResult> {
  const rows = mergedRows(byRecordKey(analysis.local), analysis.cloud.changes, conflicts);
  const { applied } = await backend.apply({ kind: 'snapshot', baseCursor: null, changes: rows }, analysis.cloud.remoteCursor);
  const cursor = await uploadChanges(connection, backend, {
    kind: 'snapshot',
    purpose: 'standard',
    baseCursor: analysis.cloud.remoteCursor,
    changes: rows,
  });
  // Applying the snapshot emptied the queue; what is queued now was written after it.
  await backend.setLastPulledCursor(cursor);
  return { mode: 'merged', uploaded: rows.length, downloaded: applied, cursor };
}

export function resolveFirstSync(
  connection: SyncConnection,
  backend: SyncBackend,
  analysis: FirstSyncAnalysis,
  resolution: FirstSyncResolution,
  conflicts: ConflictResolution | null = null,
): Promise<ResolutionResult> {
  if (resolution === 'restore-cloud') return restoreCloud(connection, backend, analysis);
  if (resolution === 'use-this-device') return useThisDevice(connection, backend, analysis);
  return merge(connection, backend, analysis, conflicts);
}
