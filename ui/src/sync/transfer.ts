// Uploads and downloads: the service's sync requests, objects through presigned URLs, the
// reading checks of a downloaded object, and splitting a snapshot into parts.
import type { ServiceClient } from '../account';
import { logger } from '../lib/logger';
import { shellFetch } from '../lib/http';
import { readAtMost } from '../lib/read-at-most';
import {
  changeLength,
  type CheckpointStatus,
  type ManifestContent,
  type ManifestKind,
  type ManifestRecord,
  type SyncChange,
} from './changes';
import { decryptManifest, encryptManifest, objectDigest } from './payload';
import { repairRelationships } from './repair';
import { sanitizeChange } from './sanitize';
import type { ObjectLedger } from './sync-backend';

export const PULL_LIMIT = 100;
export const MAX_DELTA_BYTES = 2 * 1024 * 1024;
export const MAX_PART_CHARACTERS = 16 * 1024 * 1024;
export const MAX_PART_CHANGES = 5000;
export const MAX_PART_BYTES = 60 * 1024 * 1024;
export const DELTA_TOO_LARGE = 'This sync upload is too large for a single transfer.';
const ITEM_TOO_LARGE = 'One saved item is too large to sync safely. Your local data was not changed.';
const R2_HINT =
  ' failed before reaching R2. Verify the R2 bucket CORS policy allows this app origin and that the presigned URL is still valid.';

/** Moves objects to and from presigned URLs. */
export interface ObjectTransfer {
  put(url: string, bytes: Uint8Array<ArrayBuffer>): Promise<void>;
  /** The object, of which no more than `maxBytes + 1` bytes are read: a longer one shows by its length. */
  get(url: string, maxBytes: number): Promise<Uint8Array<ArrayBuffer>>;
}

function transferFailure(direction: 'upload' | 'download', error: unknown): Error {
  const cause = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return new Error(`Data Sync ${direction}${R2_HINT}${cause ? ` (${cause})` : ''}`);
}

export const presignedTransfer: ObjectTransfer = {
  async put(url, bytes) {
    let response;
    try {
      response = await shellFetch(url, {
        method: 'PUT',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: bytes,
      });
    } catch (error) {
      logger.error('cloud-sync.r2', 'upload_failed', 'Object upload failed', { error: String(error) });
      throw transferFailure('upload', error);
    }
    await response.text().catch(() => '');
    if (!response.ok) throw new Error(`Upload failed with status ${response.status}`);
    logger.info('cloud-sync.r2', 'upload_completed', 'Object uploaded', { sizeBytes: bytes.length });
  },
  async get(url, maxBytes) {
    let response;
    try {
      response = await shellFetch(url, { method: 'GET' });
    } catch (error) {
      logger.error('cloud-sync.r2', 'download_failed', 'Object download failed', { error: String(error) });
      throw transferFailure('download', error);
    }
    const bytes = await readAtMost(response.body, maxBytes + 1);
    if (!response.ok) throw new Error(`Download failed with status ${response.status}`);
    logger.info('cloud-sync.r2', 'download_completed', 'Object downloaded', { sizeBytes: bytes.length });
    return bytes;
  },
};

/** What an upload or a pull needs: the service, the object store, the keys and versions. */
export interface SyncConnection {
  service: ServiceClient;
  objects: ObjectTransfer;
  rootKey: string;
  deviceId: string;
  appVersion: string;
  now(): Date;
}

export class TooLargeError extends Error {}

interface PreparedPart {
  manifestId: string;
  commit: { manifestId: string; objectSha256: string; itemCount: number; sizeBytes: number; baseCursor: number };
}

function content(connection: SyncConnection, kind: ManifestKind, baseCursor: number, createdAt: string, changes: SyncChange[]): ManifestContent {
  return {
    version: 1,
    syncSchemaVersion: 1,
    sourceAppVersion: connection.appVersion,
    sourceDbMigrationVersion: 75,
    kind,
    originDeviceId: connection.deviceId,
    createdAt,
    baseCursor,
    changes,
  };
}

async function prepareAndPut(
  connection: SyncConnection,
  ledger: ObjectLedger,
  bytes: Uint8Array<ArrayBuffer>,
  request: { kind: ManifestKind; purpose: string; snapshotBatch: boolean },
  itemCount: number,
  baseCursor: number,
): Promise<PreparedPart> {
  const prepared = await connection.service.request<{ manifestId: string; uploadUrl: string }>(
    'POST',
    'api/app/sync/prepare-upload',
    { ...request, sizeBytes: bytes.length },
  );
  await connection.objects.put(prepared.uploadUrl, bytes);
  const objectSha256 = await objectDigest(bytes);
  // Before the commit: once committed, the object may be listed back at any time.
  await ledger.recordObject(objectSha256, 0);
  return {
    manifestId: prepared.manifestId,
    commit: {
      manifestId: prepared.manifestId,
      objectSha256,
      itemCount,
      sizeBytes: bytes.length,
      baseCursor,
    },
  };
}

/** Splits a snapshot by characters of change JSON and by count; an empty one is one empty part. */
export function snapshotParts(changes: SyncChange[]): SyncChange[][] {
  let current: SyncChange[] = [];
  const parts = [current];
  let characters = 0;
  for (const change of changes) {
    const length = changeLength(change);
    if (current.length > 0 && (characters + length > MAX_PART_CHARACTERS || current.length >= MAX_PART_CHANGES)) {
      current = [change];
      parts.push(current);
      characters = length;
    } else {
      current.push(change);
      characters += length;
    }
  }
  return parts;
}

async function encryptedParts(connection: SyncConnection, baseCursor: number, createdAt: string, changes: SyncChange[]) {
  const pending = snapshotParts(changes);
  const done: { changes: SyncChange[]; bytes: Uint8Array<ArrayBuffer> }[] = [];
  while (pending.length > 0) {
    const part = pending.shift()!;
    const kind: ManifestKind = done.length === 0 ? 'snapshot' : 'delta';
    const bytes = await encryptManifest(content(connection, kind, baseCursor, createdAt, part), connection.rootKey);
    if (bytes.length <= MAX_PART_BYTES) {
      done.push({ changes: part, bytes });
    } else if (part.length > 1) {
      const half = Math.ceil(part.length / 2);
      pending.unshift(part.slice(0, half), part.slice(half));
    } else {
      throw new Error(ITEM_TOO_LARGE);
    }
  }
  return done;
}

export interface UploadRequest {
  kind: ManifestKind;
  purpose: 'standard' | 'checkpoint';
  baseCursor: number;
  changes: SyncChange[];
}

/** Uploads changes and answers the service's cursor after the commit. */
export async function uploadChanges(connection: SyncConnection, ledger: ObjectLedger, request: UploadRequest): Promise<number> {
  let changes = request.changes.map(sanitizeChange);
  const createdAt = connection.now().toISOString();
  if (request.kind === 'delta') {
    const bytes = await encryptManifest(content(connection, 'delta', request.baseCursor, createdAt, changes), connection.rootKey);
    if (bytes.length > MAX_DELTA_BYTES) throw new TooLargeError(DELTA_TOO_LARGE);
    const part = await prepareAndPut(connection, ledger, bytes, { kind: 'delta', purpose: request.purpose, snapshotBatch: false }, changes.length, request.baseCursor);
    return commit(connection, ledger, part);
  }
  changes = repairRelationships(changes).changes;
  const parts = await encryptedParts(connection, request.baseCursor, createdAt, changes);
  const [only] = parts;
  if (parts.length === 1 && only) {
    const part = await prepareAndPut(connection, ledger, only.bytes, { kind: 'snapshot', purpose: request.purpose, snapshotBatch: false }, only.changes.length, request.baseCursor);
    return commit(connection, ledger, part);
  }
  const prepared: PreparedPart[] = [];
  for (const [index, part] of parts.entries()) {
    prepared.push(
      await prepareAndPut(
        connection,
        ledger,
        part.bytes,
        { kind: index === 0 ? 'snapshot' : 'delta', purpose: index === 0 ? request.purpose : 'standard', snapshotBatch: true },
        part.changes.length,
        request.baseCursor,
      ),
    );
  }
  const answer = await connection.service.request<{ cursor: number }>('POST', 'api/app/sync/commit-batch', {
    parts: prepared.map((part) => part.commit),
  });
  return answer.cursor;
}

async function commit(connection: SyncConnection, ledger: ObjectLedger, part: PreparedPart): Promise<number> {
  const answer = await connection.service.request<{ cursor: number }>('POST', 'api/app/sync/commit', part.commit);
  if (Number.isSafeInteger(answer.cursor)) await ledger.recordObject(part.commit.objectSha256, answer.cursor);
  return answer.cursor;
}

/** One page of the pull: the manifests past the cursor, and whether another page may follow. */
export interface PulledPage {
  manifests: ManifestRecord[];
  more: boolean;
}

/**
 * The manifests after `afterCursor`, put in cursor order. One without a whole-number cursor, or
 * at or below a cursor already taken, is left out, and a full page that moves nothing forward
 * ends the pull. This alone stops neither an object listed again at a new cursor nor a listing
 * of ever new cursors: `readListedManifest` and `passOwnListing` refuse those.
 */
export async function pullPage(connection: SyncConnection, afterCursor: number): Promise<PulledPage> {
  const after = Math.max(0, Math.floor(afterCursor));
  const answer = await connection.service.request<{ manifests?: ManifestRecord[] }>(
    'GET',
    `api/app/sync/pull?afterCursor=${after}&limit=${PULL_LIMIT}`,
  );
  const listed = Array.isArray(answer?.manifests) ? answer.manifests : [];
  const manifests: ManifestRecord[] = [];
  let cursor = after;
  const ordered = listed.filter((record) => Number.isSafeInteger(record?.cursor)).sort((left, right) => left.cursor - right.cursor);
  for (const record of ordered) {
    if (record.cursor <= cursor) continue;
    manifests.push(record);
    cursor = record.cursor;
  }
  const passedOver = listed.length - manifests.length;
  logger.info('cloud-sync.api', 'pull_page', 'Pulled manifests', { afterCursor: after, count: listed.length, ...(passedOver > 0 ? { passedOver } : {}) });
  return { manifests, more: listed.length >= PULL_LIMIT && manifests.length > 0 };
}

export function checkpointStatus(connection: SyncConnection): Promise<CheckpointStatus> {
  return connection.service.request<CheckpointStatus>('GET', 'api/app/sync/checkpoint-status');
}

/** Downloads, checks and decrypts one manifest; its changes come back sanitised. */
export async function readManifest(connection: SyncConnection, record: ManifestRecord): Promise<ManifestContent> {
  const sizeMismatch = new Error(`Sync blob size mismatch for manifest ${record.manifestId}.`);
  // No object this app writes is larger; a listing that says otherwise is not believed.
  if (!Number.isSafeInteger(record.sizeBytes) || record.sizeBytes < 0 || record.sizeBytes > MAX_PART_BYTES) throw sizeMismatch;
  const bytes = await connection.objects.get(record.downloadUrl, record.sizeBytes);
  if (bytes.length !== record.sizeBytes) throw sizeMismatch;
  if ((await objectDigest(bytes)) !== record.objectSha256) {
    throw new Error(`Sync blob integrity check failed for manifest ${record.manifestId}.`);
  }
  const manifest = await decryptManifest(bytes, connection.rootKey);
  return { ...manifest, changes: manifest.changes.map(sanitizeChange) };
}

const replayed = (record: ManifestRecord) =>
  new Error(`Sync manifest ${record.manifestId} was refused: the cloud listed again an object this device already has.`);
const ownUploadElsewhere = (record: ManifestRecord) =>
  new Error(`Sync manifest ${record.manifestId} was refused: the cloud listed an upload of this device as another device's.`);

/**
 * What the ledger knows of a listed object, once it is sure it is no replay. An honest service
 * lists each object at one cursor only, so one this device took at another cursor is refused.
 * An upload of this device not listed yet (a part of a snapshot batch, or one whose commit
 * answer was lost) may come back once, under whatever device id this installation had then:
 * a later sign-in gives it another.
 */
async function admit(ledger: ObjectLedger, record: ManifestRecord): Promise<number | null> {
  if (typeof record.objectSha256 !== 'string') {
    throw new Error(`Sync blob integrity check failed for manifest ${record.manifestId}.`);
  }
  const known = await ledger.objectCursor(record.objectSha256);
  if (known !== null && known !== 0 && known !== record.cursor) throw replayed(record);
  return known;
}

/**
 * Reads a listed manifest to apply or fold it: refused when it is a replay, or when it is an
 * upload of this device listed as another's. It is recorded at its cursor before it is applied,
 * so a failed apply is taken again at the same cursor, and only there. Each listed object is
 * taken once, so no listing keeps the pull going past the objects the cloud holds.
 */
export async function readListedManifest(connection: SyncConnection, ledger: ObjectLedger, record: ManifestRecord): Promise<ManifestContent> {
  const own = record.deviceId === connection.deviceId;
  await admit(ledger, record);
  const manifest = await readManifest(connection, record);
  if (!own && manifest.originDeviceId === connection.deviceId) throw ownUploadElsewhere(record);
  await ledger.recordObject(record.objectSha256, record.cursor);
  return manifest;
}

/** Takes an upload of this device that came back in the listing, without applying it. */
export async function passOwnListing(connection: SyncConnection, ledger: ObjectLedger, record: ManifestRecord): Promise<void> {
  const known = await admit(ledger, record);
  if (known === record.cursor) return;
  // One this device has no record of (an upload of an older version) is checked first: a listing
  // of made-up objects under this device ends at the first.
  if (known === null) await readManifest(connection, record);
  await ledger.recordObject(record.objectSha256, record.cursor);
}

export interface CloudState {
  /** The cloud's rows by record key, repaired. */
  changes: Map<string, SyncChange>;
  remoteCursor: number;
  repaired: boolean;
}

/** Folds every manifest of the account into the current cloud rows. */
export async function pullCloudState(connection: SyncConnection, ledger: ObjectLedger): Promise<CloudState> {
  const folded = new Map<string, SyncChange>();
  let remoteCursor = 0;
  for (let after = 0; ; ) {
    const page = await pullPage(connection, after);
    for (const record of page.manifests) {
      const manifest = await readListedManifest(connection, ledger, record);
      if (manifest.kind === 'snapshot') folded.clear();
      for (const change of manifest.changes) {
        if (change.op === 'delete' || !change.row) folded.delete(change.recordKey);
        else folded.set(change.recordKey, change);
      }
      remoteCursor = record.cursor;
      after = record.cursor;
    }
    if (!page.more) break;
  }
  const repair = repairRelationships([...folded.values()]);
  return {
    changes: new Map(repair.changes.map((change) => [change.recordKey, change])),
    remoteCursor,
    repaired: repair.repaired,
  };
}
