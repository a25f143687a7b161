// An in-memory sync service, object store and device backend for the transport's tests.
import { CloudServiceError, type ServiceClient } from '../../src/account/service-client';
import type { ManifestKind, ManifestRecord, SyncChange } from '../../src/sync/changes';
import type { ApplyPayload, QueueEntry, SyncBackend } from '../../src/sync/sync-backend';
import type { ObjectTransfer, SyncConnection } from '../../src/sync/transfer';

interface Stored extends ManifestRecord {
  committed: boolean;
}

export class MemoryCloud {
  objects = new Map<string, Uint8Array<ArrayBuffer>>();
  /** The URLs of the objects downloaded, in order. */
  downloaded: string[] = [];
  manifests: Stored[] = [];
  requests: { method: string; path: string; body: unknown }[] = [];
  latestSnapshot: { cursor: number; createdAt: string } | null = null;
  /** Answers a failure for the next request whose path starts with the key. */
  failNext = new Map<string, CloudServiceError>();
  private cursor = 0;
  private nextId = 1;

  service(deviceId: string): ServiceClient {
    return {
      request: async <T>(method: string, path: string, body?: unknown): Promise<T> => {
        this.requests.push({ method, path, body });
        for (const [prefix, error] of this.failNext) {
          if (path.startsWith(prefix)) {
            this.failNext.delete(prefix);
            throw error;
          }
        }
        return this.route(deviceId, method, path, body) as T;
      },
    };
  }

  transfer: ObjectTransfer = {
    put: async (url, bytes) => {
      this.objects.set(url, bytes);
    },
    get: async (url, maxBytes) => {
      const bytes = this.objects.get(url);
      if (!bytes) throw new Error('Download failed with status 404');
      this.downloaded.push(url);
      return bytes.slice(0, maxBytes + 1);
    },
  };

  connection(deviceId: string, rootKey: string): SyncConnection {
    return {
      service: this.service(deviceId),
      objects: this.transfer,
      rootKey,
      deviceId,
      appVersion: '0.12.1',
      now: () => new Date('2026-12-01T00:00:00Z'),
    };
  }

  /** Lists the committed object at `cursor` once more, at a new cursor and under `deviceId`. */
  relist(cursor: number, deviceId: string): ManifestRecord {
    const original = this.manifests.find((each) => each.committed && each.cursor === cursor)!;
    const copy = { ...original, manifestId: `m${this.nextId++}`, cursor: ++this.cursor, deviceId };
    this.manifests.push(copy);
    return copy;
  }

  private commit(part: { manifestId: string; sizeBytes: number; objectSha256: string }, kind?: ManifestKind) {
    const manifest = this.manifests.find((each) => each.manifestId === part.manifestId)!;
    manifest.committed = true;
    manifest.cursor = ++this.cursor;
    manifest.sizeBytes = part.sizeBytes;
    manifest.objectSha256 = part.objectSha256;
    if ((kind ?? manifest.kind) === 'snapshot') {
      this.latestSnapshot = { cursor: manifest.cursor, createdAt: '2026-12-01T00:00:00Z' };
    }
    return manifest;
  }

  private route(deviceId: string, method: string, path: string, body: unknown): unknown {
    const request = body as Record<string, unknown>;
    if (path === 'api/app/sync/prepare-upload') {
      const manifestId = `m${this.nextId++}`;
      this.manifests.push({
        manifestId,
        cursor: 0,
        kind: request.kind as ManifestKind,
        deviceId,
        downloadUrl: `mem://${manifestId}`,
        sizeBytes: 0,
        objectSha256: '',
        committed: false,
      });
      return { manifestId, uploadUrl: `mem://${manifestId}` };
    }
    if (path === 'api/app/sync/commit') return { manifestId: request.manifestId, cursor: this.commit(request as never).cursor };
    if (path === 'api/app/sync/commit-batch') {
      const parts = request.parts as { manifestId: string; sizeBytes: number; objectSha256: string }[];
      const committed = parts.map((part) => this.commit(part));
      return { cursor: committed.at(-1)!.cursor, manifests: committed };
    }
    if (path.startsWith('api/app/sync/pull')) {
      const query = new URLSearchParams(path.split('?')[1]);
      const after = Number(query.get('afterCursor'));
      const limit = Number(query.get('limit'));
      const listed = this.manifests
        .filter((each) => each.committed && each.cursor > after)
        .sort((a, b) => a.cursor - b.cursor)
        .slice(0, limit)
        .map(({ committed: _committed, ...record }) => record);
      return { manifests: listed };
    }
    if (path === 'api/app/sync/checkpoint-status') {
      const since = this.manifests.filter((each) => each.committed && each.cursor > (this.latestSnapshot?.cursor ?? 0));
      return {
        latestCursor: this.cursor,
        latestSnapshot: this.latestSnapshot,
        deltaManifestCountSinceLatestSnapshot: since.length,
        deltaBytesSinceLatestSnapshot: since.reduce((sum, each) => sum + each.sizeBytes, 0),
      };
    }
    throw new CloudServiceError(`Not found: ${method} ${path}`, 404);
  }
}

export function change(table: string, id: string, row: Record<string, unknown> | null, version = 1): SyncChange {
  return {
    table,
    pk: { id },
    op: row ? 'upsert' : 'delete',
    row: row ? { id, ...row } : null,
    recordKey: `${table}|{"id":"${id}"}`,
    rowVersion: version,
    changedAt: `2026-11-30T00:00:0${version}Z`,
  };
}

/** A device's synced rows, change queue, pull cursor and the objects it took. */
export class MemoryDevice implements SyncBackend {
  rows = new Map<string, SyncChange>();
  queue: SyncChange[] = [];
  cursor = 0;
  objects = new Map<string, number>();
  applied: { payload: ApplyPayload; cursor: number }[] = [];

  /** A local edit: the row changes and the change is queued. */
  edit(next: SyncChange): void {
    if (next.row) this.rows.set(next.recordKey, next);
    else this.rows.delete(next.recordKey);
    this.queue = this.queue.filter((each) => each.recordKey !== next.recordKey).concat(next);
  }

  async collectSnapshot() {
    return [...this.rows.values()];
  }
  async queuedChanges(limit: number) {
    return this.queue.slice(0, limit);
  }
  async queuedStatus() {
    return {
      count: this.queue.length,
      earliestChangedAt: this.queue[0]?.changedAt ?? null,
      latestChangedAt: this.queue.at(-1)?.changedAt ?? null,
    };
  }
  async clearQueued(entries: QueueEntry[]) {
    this.queue = this.queue.filter(
      (each) => !entries.some((entry) => entry.recordKey === each.recordKey && entry.rowVersion === each.rowVersion),
    );
  }
  async clearAllQueued() {
    this.queue = [];
  }
  async lastPulledCursor() {
    return this.cursor;
  }
  async setLastPulledCursor(cursor: number) {
    this.cursor = cursor;
  }
  async objectCursor(objectSha256: string) {
    return this.objects.get(objectSha256) ?? null;
  }
  async recordObject(objectSha256: string, cursor: number) {
    // As the backend does, a cursor once recorded is kept.
    if (!this.objects.get(objectSha256)) this.objects.set(objectSha256, cursor);
  }
  async apply(payload: ApplyPayload, cursor: number) {
    this.applied.push({ payload, cursor });
    // As the backend does, a snapshot replaces every row and empties the queue.
    if (payload.kind === 'snapshot') {
      this.rows.clear();
      this.queue = [];
    }
    for (const each of payload.changes) {
      if (each.op === 'delete' || !each.row) this.rows.delete(each.recordKey);
      else this.rows.set(each.recordKey, each);
    }
    return { applied: payload.changes.length, skipped: 0 };
  }
}
