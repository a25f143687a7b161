// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeRootKey } from '../../src/account/root-key';
import { CloudServiceError } from '../../src/account/service-client';
import { MISSING_BASELINE, runSyncCycle } from '../../src/sync/cycle';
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
