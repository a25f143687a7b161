// Change records as the backend produces and applies them, and what the service lists.

export type ChangeOp = 'upsert' | 'delete';
export type Row = Record<string, unknown>;

export interface SyncChange {
  table: string;
  pk: Row;
  op: ChangeOp;
  row: Row | null;
  recordKey: string;
  rowVersion: number;
  changedAt: string;
}

export type ManifestKind = 'snapshot' | 'delta';

/** The plaintext of one stored object. */
export interface ManifestContent {
  version: number;
  syncSchemaVersion: number;
  sourceAppVersion: string;
  sourceDbMigrationVersion: number;
  kind: ManifestKind;
  originDeviceId: string;
  createdAt: string;
  baseCursor: number | null;
  changes: SyncChange[];
}

/** One manifest as the service lists it. */
export interface ManifestRecord {
  manifestId: string;
  cursor: number;
  kind: ManifestKind;
  deviceId: string;
  downloadUrl: string;
  sizeBytes: number;
  objectSha256: string;
}

export interface CheckpointStatus {
  latestCursor: number;
  latestSnapshot: { cursor: number; createdAt: string } | null;
  deltaManifestCountSinceLatestSnapshot: number;
  deltaBytesSinceLatestSnapshot: number;
}

/** The length of a change's JSON text, the measure of parts and batches. */
export function changeLength(change: SyncChange): number {
  return JSON.stringify(change).length;
}
