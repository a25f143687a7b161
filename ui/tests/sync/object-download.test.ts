// @vitest-environment node
// Objects from a hostile store: a download reads no more than the listing promised, and a listing
// that promises more than any object this app writes is not downloaded at all.
import { describe, expect, it, vi } from 'vitest';
import { makeRootKey } from '../../src/account/root-key';
import { runSyncCycle } from '../../src/sync/cycle';
import { MAX_PART_BYTES, presignedTransfer } from '../../src/sync/transfer';
import { change, MemoryCloud, MemoryDevice } from './memory-cloud';

const served = vi.hoisted(() => ({ chunks: 0 }));
vi.mock('../../src/lib/http', () => ({
  // An endless body of 1 MiB chunks, made only as they are read.
  shellFetch: async () => ({
    ok: true,
    status: 200,
    body: new ReadableStream<Uint8Array>({
      pull(controller) {
        served.chunks += 1;
        controller.enqueue(new Uint8Array(1024 * 1024));
      },
    }),
  }),
}));

describe('object downloads', () => {
  it('stop reading an object once it is longer than the listing said', async () => {
    const bytes = await presignedTransfer.get('https://objects.example/m1', 1500 * 1024);
    expect(bytes.length).toBe(1500 * 1024 + 1);
    expect(served.chunks).toBeLessThanOrEqual(3);
  });

  it('refuse a listing whose size no object of this app has, before downloading it', async () => {
    const cloud = new MemoryCloud();
    const a = new MemoryDevice();
    const b = new MemoryDevice();
    const rootKey = makeRootKey();
    a.edit(change('conversations', 'c1', { title: 'one' }));
    await runSyncCycle(cloud.connection('A', rootKey), a);
    await runSyncCycle(cloud.connection('B', rootKey), b);
    a.edit(change('conversations', 'c1', { title: 'two' }, 2));
    await runSyncCycle(cloud.connection('A', rootKey), a);
    cloud.manifests.at(-1)!.sizeBytes = MAX_PART_BYTES + 1;
    const before = cloud.downloaded.length;
    await expect(runSyncCycle(cloud.connection('B', rootKey), b)).rejects.toThrow('Sync blob size mismatch for manifest m2.');
    expect(cloud.downloaded.length).toBe(before);
    expect(b.cursor).toBe(1);
    expect([...b.rows.values()][0]!.row!.title).toBe('one');
  });
});
