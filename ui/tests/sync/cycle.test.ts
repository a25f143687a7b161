// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeRootKey } from '../../src/account/root-key';
import { CloudServiceError } from '../../src/account/service-client';
import type { ManifestRecord } from '../../src/sync/changes';
import { MISSING_BASELINE, runSyncCycle } from '../../src/sync/cycle';
import { runFirstSyncAnalysis } from '../../src/sync/first-sync';
import type { SyncConnection } from '../../src/sync/transfer';
import { change, MemoryCloud, MemoryDevice } from './memory-cloud';

const rootKey = makeRootKey();

function setUp() {
  const cloud = new MemoryCloud();
  const a = new MemoryDevice();
  const b = new MemoryDevice();
  return { cloud, a, b, onA: () => runSyncCycle(cloud.connection('A', rootKey), a), onB: () => runSyncCycle(cloud.connection('B', rootKey), b) };
}

const uploads = (cloud: MemoryCloud) => cloud.requests.filter((each) => each.path === 'api/app/sync/prepare-upload');

describe('the sync cycle', () => {
  it('uploads a first snapshot, restores it on an empty device and carries changes both ways', async () => {
    const { a, b, onA, onB } = setUp();
    a.edit(change('conversations', 'c1', { title: 'First chat' }));
    expect(await onA()).toMatchObject({ type: 'synced', mode: 'uploaded-snapshot', uploaded: 1, cursor: 1 });
    expect(a.queue).toEqual([]);

    expect(await onB()).toMatchObject({ type: 'synced', mode: 'restored', downloaded: 1, cursor: 1 });
    expect([...b.rows.values()].map((each) => each.row!.title)).toEqual(['First chat']);

    b.edit(change('conversations', 'c1', { title: 'Renamed on B' }, 2));
    expect(await onB()).toMatchObject({ mode: 'incremental', uploaded: 1, downloaded: 0, cursor: 2 });
    expect(b.queue).toEqual([]);
    expect(await onA()).toMatchObject({ mode: 'incremental', uploaded: 0, downloaded: 1, cursor: 2 });
    expect([...a.rows.values()].map((each) => each.row!.title)).toEqual(['Renamed on B']);
    // A device's own uploads come back in the pull and are skipped.
    expect(await onB()).toMatchObject({ mode: 'incremental', uploaded: 0, downloaded: 0 });
  });

  it('asks for a choice when this device has a row of its own, and changes nothing', async () => {
    const { cloud, a, b, onA, onB } = setUp();
    a.edit(change('conversations', 'c1', { title: 'Saved' }));
    await onA();
    b.edit(change('conversations', 'c9', { title: 'Only here' }));
    const before = uploads(cloud).length;
    const result = await onB();
    expect(result.type).toBe('needs-choice');
    if (result.type === 'needs-choice') expect(result.analysis.summary).toMatchObject({ thisDeviceOnlyCount: 1, cloudOnlyCount: 1 });
    expect(b.applied).toEqual([]);
    expect(b.cursor).toBe(0);
    expect(uploads(cloud).length).toBe(before);
  });

  it('replaces a delta over 2 MiB by a checkpoint snapshot and clears the batch', async () => {
    const { cloud, a, onA } = setUp();
    a.edit(change('conversations', 'c1', { title: 'small' }));
    await onA();
    // Random text does not compress: the encrypted delta stays large.
    let seed = 7;
    const noise = Array.from({ length: 3_200_000 }, () => ((seed = (seed * 48271) % 2147483647) % 36).toString(36)).join('');
    a.edit(change('messages', 'm1', { conversation_id: 'c1', content: noise }, 2));
    expect(await onA()).toMatchObject({ uploaded: 1 });
    expect(a.queue).toEqual([]);
    const last = uploads(cloud).at(-1)!.body as Record<string, unknown>;
    expect(last).toMatchObject({ kind: 'snapshot', purpose: 'checkpoint' });
  });

  it('splits a snapshot of 12,000 changes into three parts committed together', async () => {
    const { cloud, a, onA } = setUp();
    for (let index = 0; index < 12_000; index++) a.rows.set(`k${index}`, { ...change('providers', `p${index}`, { name: 'x' }), recordKey: `k${index}` });
    expect(await onA()).toMatchObject({ mode: 'uploaded-snapshot', uploaded: 12_000 });
    const prepared = uploads(cloud).map((each) => each.body as Record<string, unknown>);
    expect(prepared.map((each) => [each.kind, each.snapshotBatch])).toEqual([
      ['snapshot', true],
      ['delta', true],
      ['delta', true],
    ]);
    const batch = cloud.requests.filter((each) => each.path === 'api/app/sync/commit-batch');
    expect(batch).toHaveLength(1);
    expect((batch[0]!.body as { parts: { itemCount: number }[] }).parts.map((part) => part.itemCount)).toEqual([5000, 5000, 2000]);
  });

  it('reads its own batch upload again after a later sign-in gave it another device id', async () => {
    const { cloud, a, onA } = setUp();
    for (let index = 0; index < 12_000; index++) a.rows.set(`k${index}`, { ...change('providers', `p${index}`, { name: 'x' }), recordKey: `k${index}` });
    await onA();
    const analysis = await runFirstSyncAnalysis(cloud.connection('A signed in again', rootKey), a);
    expect(analysis.summary).toMatchObject({ cloudItemCount: 12_000, identicalItemCount: 12_000, conflictCount: 0 });
  });

  it('fails on an object of the wrong size or digest and keeps the cursor before it', async () => {
    for (const [spoil, text] of [
      [(bytes: Uint8Array) => bytes.slice(0, -5), 'Sync blob size mismatch for manifest m2.'],
      [(bytes: Uint8Array) => bytes.map((byte, index) => (index === 40 ? byte ^ 1 : byte)), 'Sync blob integrity check failed for manifest m2.'],
    ] as const) {
      const { cloud, a, b, onA, onB } = setUp();
      a.edit(change('conversations', 'c1', { title: 'one' }));
      await onA();
      await onB();
      a.edit(change('conversations', 'c1', { title: 'two' }, 2));
      await onA();
      cloud.objects.set('mem://m2', new Uint8Array(spoil(cloud.objects.get('mem://m2')!)));
      await expect(onB()).rejects.toThrow(text);
      expect(b.cursor).toBe(1);
      expect([...b.rows.values()][0]!.row!.title).toBe('one');
    }
  });

  it('applies a replayed or reordered manifest once and ends a pull that never moves on', async () => {
    const { cloud, a, b, onA, onB } = setUp();
    a.edit(change('conversations', 'c1', { title: 'one' }));
    await onA();
    await onB();
    a.edit(change('conversations', 'c1', { title: 'two' }, 2));
    await onA();
    a.edit(change('conversations', 'c1', { title: 'three' }, 3));
    await onA();
    // Whatever is asked, a full page of the same manifests, the newest first.
    const replayed = [...cloud.manifests].reverse();
    const hostile = cloud.connection('B', rootKey);
    const honest = hostile.service;
    hostile.service = {
      request: async <T>(method: string, path: string, body?: unknown): Promise<T> =>
        path.startsWith('api/app/sync/pull')
          ? ({ manifests: Array.from({ length: 100 }, (_, index) => replayed[index % replayed.length]) } as T)
          : honest.request<T>(method, path, body),
    };
    const applied = b.applied.length;
    expect(await runSyncCycle(hostile, b)).toMatchObject({ mode: 'incremental', downloaded: 2, cursor: 3 });
    expect(b.applied.slice(applied).map((each) => each.cursor)).toEqual([2, 3]);
    expect([...b.rows.values()][0]!.row!.title).toBe('three');
    expect(b.cursor).toBe(3);
  });

  it('stops at a revoked device with its queued changes and cursor kept', async () => {
    const { cloud, a, b, onA, onB } = setUp();
    a.edit(change('conversations', 'c1', { title: 'one' }));
    await onA();
    await onB();
    a.edit(change('conversations', 'c1', { title: 'two' }, 2));
    await onA();
    b.edit(change('conversations', 'c2', { title: 'mine' }));
    const applied = b.applied.length;
    cloud.failNext.set('api/app/sync/pull', new CloudServiceError('Device revoked.', 403));
    await expect(onB()).rejects.toThrow('Device revoked.');
    expect(b.applied.length).toBe(applied);
    expect(b.cursor).toBe(1);
    expect(b.queue.map((each) => each.recordKey)).toEqual([change('conversations', 'c2', null).recordKey]);
    expect(uploads(cloud).filter((each) => (each.body as { kind?: string }).kind === 'delta')).toHaveLength(1);
  });

  it('refreshes the cloud backup once enough deltas piled up', async () => {
    const { cloud, a, onA } = setUp();
    a.edit(change('conversations', 'c1', { title: 'v0' }));
    await onA();
    let last;
    for (let version = 1; version <= 50; version++) {
      a.edit(change('conversations', 'c1', { title: `v${version}` }, version + 1));
      last = await onA();
    }
    expect(last).toMatchObject({ mode: 'checkpointed-snapshot', checkpointedItemCount: 1 });
    expect(uploads(cloud).at(-1)!.body).toMatchObject({ kind: 'snapshot', purpose: 'checkpoint' });
  });

  it('starts again from this device when the cloud lost its baseline, and fails without data', async () => {
    const { cloud, a, onA } = setUp();
    a.edit(change('conversations', 'c1', { title: 'kept' }));
    await onA();
    a.edit(change('conversations', 'c1', { title: 'newer' }, 2));
    await onA();
    cloud.latestSnapshot = null;
    expect(await onA()).toMatchObject({ mode: 'uploaded-snapshot', uploaded: 1 });

    cloud.latestSnapshot = null;
    a.rows.clear();
    await expect(onA()).rejects.toThrow(MISSING_BASELINE);
  });
});

const replayed = (id: string) => `Sync manifest ${id} was refused: the cloud listed again an object this device already has.`;
const ownElsewhere = (id: string) => `Sync manifest ${id} was refused: the cloud listed an upload of this device as another device's.`;
const group = change('sender_groups', 'g1', null).recordKey;
const member = change('sender_group_members', 'x', null).recordKey;
const madeOnB = change('conversations', 'c2', null).recordKey;

/** The connection with its pull answered by `page` (given the cursor asked after), the rest honest. */
function listing(connection: SyncConnection, page: (after: number) => ManifestRecord[]): SyncConnection {
  const honest = connection.service;
  return {
    ...connection,
    service: {
      request: async <T>(method: string, path: string, body?: unknown): Promise<T> =>
        path.startsWith('api/app/sync/pull')
          ? ({ manifests: page(Number(new URLSearchParams(path.split('?')[1]).get('afterCursor'))) } as T)
          : honest.request<T>(method, path, body),
    },
  };
}

describe('objects listed again', () => {
  it('refuses an old snapshot or delta listed at a new cursor under another device, and keeps what came after', async () => {
    for (const old of [1, 2]) {
      const { cloud, a, b, onA, onB } = setUp();
      a.edit(change('sender_groups', 'g1', { name: 'Friends' }));
      await onA();
      await onB();
      a.edit(change('sender_group_members', 'x', { group_id: 'g1', sender: 'mallory' }));
      await onA();
      await onB();
      expect(b.rows.has(member)).toBe(true);
      b.edit(change('sender_group_members', 'x', null, 2));
      b.edit(change('conversations', 'c2', { title: 'Made on B' }));
      expect(await onB()).toMatchObject({ uploaded: 2, cursor: 3 });

      const replay = cloud.relist(old, 'C');
      const applied = b.applied.length;
      await expect(onB()).rejects.toThrow(replayed(replay.manifestId));
      expect(b.applied.length).toBe(applied);
      expect([...b.rows.keys()].sort()).toEqual([madeOnB, group].sort());
      expect(b.cursor).toBe(3);
    }
  });

  it("refuses an upload of this device listed as another device's, whether it kept a record of it or not", async () => {
    for (const [forget, text] of [
      [false, replayed],
      [true, ownElsewhere],
    ] as const) {
      const { cloud, a, b, onA, onB } = setUp();
      a.edit(change('sender_groups', 'g1', { name: 'Friends' }));
      await onA();
      await onB();
      b.edit(change('conversations', 'c2', { title: 'Made on B' }));
      await onB();
      b.edit(change('conversations', 'c2', { title: 'Renamed on B' }, 2));
      expect(await onB()).toMatchObject({ uploaded: 1, cursor: 3 });
      // Uploads of a version that kept no record of them.
      if (forget) b.objects.clear();

      const replay = cloud.relist(2, 'A');
      await expect(onB()).rejects.toThrow(text(replay.manifestId));
      expect(b.rows.get(madeOnB)!.row!.title).toBe('Renamed on B');
      expect(b.cursor).toBe(3);
    }
  });

  it('ends a listing of ever new cursors of one object with an error', async () => {
    const cases = [
      // Another device's object, under its own device.
      { deviceId: 'A', object: 2, digest: (record: ManifestRecord) => record.objectSha256, text: replayed },
      // This device's own upload, under this device.
      { deviceId: 'B', object: 3, digest: (record: ManifestRecord) => record.objectSha256, text: replayed },
      // Made-up digests under this device, whose objects are not applied and so not compared.
      { deviceId: 'B', object: 3, digest: (_: ManifestRecord, cursor: number) => `made-up-${cursor}`, text: (id: string) => `Sync blob integrity check failed for manifest ${id}.` },
    ];
    for (const { deviceId, object, digest, text } of cases) {
      const { cloud, a, b, onA, onB } = setUp();
      a.edit(change('conversations', 'c1', { title: 'one' }));
      await onA();
      await onB();
      a.edit(change('conversations', 'c1', { title: 'two' }, 2));
      await onA();
      b.edit(change('conversations', 'c2', { title: 'Made on B' }));
      expect(await onB()).toMatchObject({ downloaded: 1, uploaded: 1, cursor: 3 });
      const original = cloud.manifests.find((each) => each.cursor === object)!;
      let pages = 0;
      const endless = listing(cloud.connection('B', rootKey), (after) =>
        // A bound on the test itself: a pull that never ends would stop here and succeed.
        ++pages > 20
          ? []
          : Array.from({ length: 100 }, (_, index) => {
              const cursor = after + 1 + index;
              return { ...original, manifestId: `r${cursor}`, cursor, deviceId, objectSha256: digest(original, cursor) };
            }),
      );
      const applied = b.applied.length;
      await expect(runSyncCycle(endless, b)).rejects.toThrow(text('r4'));
      expect(pages).toBe(1);
      expect(b.applied.length).toBe(applied);
      expect(b.cursor).toBe(3);
    }
  });

  it('applies each object of an honest device once, through a failed apply, a lost commit answer and a preview', async () => {
    const { cloud, a, b, onA, onB } = setUp();
    a.edit(change('sender_groups', 'g1', { name: 'Friends' }));
    await onA();
    // A preview of the first sync reads every object; the first sync then reads them again.
    await runFirstSyncAnalysis(cloud.connection('B', rootKey), b);
    expect(await onB()).toMatchObject({ mode: 'restored', cursor: 1 });

    // An apply that fails is taken again at the same cursor.
    a.edit(change('conversations', 'c1', { title: 'one' }));
    await onA();
    const apply = b.apply.bind(b);
    let failing = true;
    b.apply = async (payload, cursor) => {
      if (failing) {
        failing = false;
        throw new Error('Disk full');
      }
      return apply(payload, cursor);
    };
    await expect(onB()).rejects.toThrow('Disk full');
    expect(await onB()).toMatchObject({ downloaded: 1, cursor: 2 });

    // The commit goes through but its answer is lost: the upload comes back in the next pull.
    b.edit(change('conversations', 'c2', { title: 'Made on B' }));
    const lossy = cloud.connection('B', rootKey);
    const honest = lossy.service;
    lossy.service = {
      request: async <T>(method: string, path: string, body?: unknown): Promise<T> => {
        const answer = await honest.request<T>(method, path, body);
        if (path === 'api/app/sync/commit') throw new Error('Network lost');
        return answer;
      },
    };
    await expect(runSyncCycle(lossy, b)).rejects.toThrow('Network lost');
    expect(await onB()).toMatchObject({ type: 'synced', uploaded: 1, downloaded: 0, cursor: 4 });
    expect(await onA()).toMatchObject({ downloaded: 2, cursor: 4 });
    expect(await onA()).toMatchObject({ downloaded: 0 });
    expect(await onB()).toMatchObject({ downloaded: 0 });

    expect(b.applied.map((each) => each.cursor)).toEqual([1, 2]);
    expect(a.applied.map((each) => each.cursor)).toEqual([3, 4]);
    expect([...a.rows.keys()].sort()).toEqual([...b.rows.keys()].sort());
  });
});
