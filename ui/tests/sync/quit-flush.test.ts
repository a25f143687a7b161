// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useCloudAccount } from '../../src/account/account-store';
import { makeRootKey } from '../../src/account/root-key';
import { runSyncCycle } from '../../src/sync/cycle';
import { createQuitFlush } from '../../src/sync/quit-flush';
import { createDataSyncStore } from '../../src/sync/sync-store';
import { change, MemoryCloud, MemoryDevice } from './memory-cloud';

const rootKey = makeRootKey();

function setUp() {
  const cloud = new MemoryCloud();
  const device = new MemoryDevice();
  const store = createDataSyncStore({
    backend: device,
    connection: async () => cloud.connection('A', rootKey),
    reload: async () => undefined,
  });
  const exit = vi.fn(async () => undefined);
  const quit = createQuitFlush(() => store.getState().flushBeforeClose(), exit);
  return { cloud, device, store, exit, quit };
}

beforeEach(() => {
  useCloudAccount.setState({
    cloudFeatures: { dataSync: true, mobile: false, relay: false, direct: false, extensionAuthoring: false },
    device: { id: 'A', status: 'approved' },
    authState: { sessionToken: 'token', rootKey, deviceId: 'A' },
  });
});

afterEach(() => vi.useRealTimers());

describe('quitting the app', () => {
  it('sends a change made just before quitting, then exits once', async () => {
    const { cloud, device, store, exit, quit } = setUp();
    device.edit(change('conversations', 'c1', { title: 'before' }));
    await store.getState().syncNow();
    device.edit(change('conversations', 'c1', { title: 'last word' }, 2));

    await Promise.all([quit(), quit()]);

    expect(exit).toHaveBeenCalledTimes(1);
    expect(device.queue).toEqual([]);
    const other = new MemoryDevice();
    await runSyncCycle(cloud.connection('B', rootKey), other);
    expect([...other.rows.values()].map((each) => each.row!.title)).toEqual(['last word']);
  });

  it('exits at once without a sync when nothing is pending or the device cannot sync', async () => {
    const cases: [string, () => void][] = [
      ['nothing pending', () => undefined],
      ['signed out', () => useCloudAccount.setState({ authState: null })],
    ];
    for (const [label, prepare] of cases) {
      const { cloud, device, store, exit, quit } = setUp();
      device.edit(change('conversations', 'c1', { title: 'synced' }));
      await store.getState().syncNow();
      if (label === 'signed out') device.edit(change('conversations', 'c1', { title: 'unsent' }, 2));
      prepare();
      const requests = cloud.requests.length;

      await quit();

      expect(exit, label).toHaveBeenCalledTimes(1);
      expect(cloud.requests.length, label).toBe(requests);
    }
  });

  it('exits within the time limit when the upload hangs, keeping the change queued', async () => {
    vi.useFakeTimers();
    const { cloud, device, exit, quit } = setUp();
    device.edit(change('conversations', 'c1', { title: 'stuck' }));
    cloud.transfer.put = () => new Promise(() => undefined);

    const quitting = quit();
    await vi.advanceTimersByTimeAsync(2900);
    expect(exit).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    await quitting;

    expect(exit).toHaveBeenCalledTimes(1);
    expect(device.queue.map((each) => each.row!.title)).toEqual(['stuck']);
  });
});
