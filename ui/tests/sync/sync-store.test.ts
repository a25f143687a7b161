// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useCloudAccount } from '../../src/account/account-store';
import { makeRootKey } from '../../src/account/root-key';
import { CloudServiceError } from '../../src/account/service-client';
import { createDataSyncStore } from '../../src/sync/sync-store';
import { runSyncCycle } from '../../src/sync/cycle';
import { change, MemoryCloud, MemoryDevice } from './memory-cloud';

const rootKey = makeRootKey();
const expireSession = vi.fn(async () => undefined);

function setUp() {
  const cloud = new MemoryCloud();
  const device = new MemoryDevice();
  const store = createDataSyncStore({
    backend: device,
    connection: async () => cloud.connection('A', rootKey),
    reload: async () => undefined,
  });
  return { cloud, device, store };
}

beforeEach(() => {
  expireSession.mockClear();
  useCloudAccount.setState({
    cloudFeatures: { dataSync: true, mobile: false, relay: false, direct: false, extensionAuthoring: false },
    device: { id: 'A', status: 'approved' },
    authState: { sessionToken: 'token', rootKey, deviceId: 'A' },
    expireSession,
  });
});

describe('the sync store', () => {
  it('signs out on a 401 in the middle of a cycle and keeps every queued change', async () => {
    const { cloud, device, store } = setUp();
    device.edit(change('conversations', 'c1', { title: 'one' }));
    await store.getState().syncNow();
    device.edit(change('conversations', 'c1', { title: 'two' }, 2));
    cloud.failNext.set('api/app/sync/commit', new CloudServiceError('The app session is invalid or expired.', 401));

    expect(await store.getState().syncNow()).toBeNull();
    expect(expireSession).toHaveBeenCalledTimes(1);
    expect(device.queue.map((each) => each.row!.title)).toEqual(['two']);
    expect(store.getState()).toMatchObject({ syncBusy: false, syncError: 'The app session is invalid or expired.' });
  });

  it('reports refused transfers and server failures, then sends the same changes on the next run', async () => {
    const failures: [string, () => void][] = [];
    const { cloud, device, store } = setUp();
    device.edit(change('conversations', 'c1', { title: 'one' }));
    await store.getState().syncNow();
    const put = cloud.transfer.put;
    failures.push(
      ['Upload failed with status 403', () => (cloud.transfer.put = async () => Promise.reject(new Error('Upload failed with status 403')))],
      ['Service unavailable', () => cloud.failNext.set('api/app/sync/checkpoint-status', new CloudServiceError('Service unavailable', 503))],
    );
    for (const [text, fail] of failures) {
      device.edit(change('conversations', 'c1', { title: text }, device.queue.length + 5));
      fail();
      await store.getState().syncNow();
      expect(store.getState().syncError).toBe(text);
      expect(device.queue).toHaveLength(1);
      cloud.transfer.put = put;
      const result = await store.getState().syncNow();
      expect(result).toMatchObject({ uploaded: 1 });
      expect(store.getState()).toMatchObject({ syncError: null, lastSyncSummary: 'Synced: sent 1 change to the cloud.' });
      expect(device.queue).toEqual([]);
    }
  });

  it('holds a first-sync choice, blocks cycles meanwhile and resolves it by merging', async () => {
    const { cloud, device, store } = setUp();
    const other = new MemoryDevice();
    other.edit(change('conversations', 'c1', { title: 'Cloud' }));
    await runSyncCycle(cloud.connection('B', rootKey), other);
    device.edit(change('conversations', 'c1', { title: 'Here' }));
    device.edit(change('conversations', 'c2', { title: 'Only here' }));

    await store.getState().syncNow();
    expect(store.getState().firstSyncChoice).toMatchObject({ conflictCount: 1, thisDeviceOnlyCount: 1 });
    expect(store.getState().lastSyncSummary).toBe(
      'Choose how to bring this device together with your saved data before syncing continues.',
    );
    expect(await store.getState().syncNow()).toBeNull();

    expect(await store.getState().resolveFirstSyncChoice('merge')).toBe(false);
    expect(store.getState().syncError).toBe('Choose which version to keep before merging.');
    expect(await store.getState().resolveFirstSyncChoice('merge', 'keep-cloud')).toBe(true);
    expect(store.getState()).toMatchObject({
      firstSyncChoice: null,
      lastSyncSummary: 'Merged this device with your saved data and uploaded 2 items.',
    });
    expect([...device.rows.values()].map((each) => each.row!.title).sort()).toEqual(['Cloud', 'Only here']);
    await runSyncCycle(cloud.connection('B', rootKey), other);
    expect([...other.rows.values()].map((each) => each.row!.title).sort()).toEqual(['Cloud', 'Only here']);
  });

  const key = (table: string, id: string) => change(table, id, {}).recordKey;

  // A device that met cloud data and holds the choice; the other device made the cloud's copy.
  async function heldChoice() {
    const setup = setUp();
    const other = new MemoryDevice();
    other.edit(change('conversations', 'c1', { title: 'Cloud' }));
    await runSyncCycle(setup.cloud.connection('B', rootKey), other);
    setup.device.edit(change('conversations', 'c2', { title: 'Only here' }));
    await setup.store.getState().previewFirstSyncSetup();
    expect(setup.store.getState().firstSyncChoice).toMatchObject({ conflictCount: 0, thisDeviceOnlyCount: 1 });
    return { ...setup, other };
  }

  it.each([
    ['merge', 'keep-this-device'],
    ['use-this-device', null],
  ] as const)('resolves a held choice by %s on the rows written while it waited', async (resolution, conflicts) => {
    const { cloud, device, other, store } = await heldChoice();
    device.edit(change('conversations', 'c3', { title: 'Written while waiting' }));
    device.edit(change('messages', 'm3', { conversation_id: 'c3', content: 'Still here' }));

    expect(await store.getState().resolveFirstSyncChoice(resolution, conflicts)).toBe(true);
    await runSyncCycle(cloud.connection('B', rootKey), other);
    for (const rows of [device.rows, other.rows]) {
      expect(rows.get(key('conversations', 'c3'))?.row?.title).toBe('Written while waiting');
      expect(rows.get(key('messages', 'm3'))?.row?.content).toBe('Still here');
    }
  });

  it('asks which version to keep when a conflict came up while the choice waited', async () => {
    const { device, store } = await heldChoice();
    device.edit(change('conversations', 'c1', { title: 'Renamed here' }, 2));

    expect(await store.getState().resolveFirstSyncChoice('merge')).toBe(false);
    expect(store.getState()).toMatchObject({
      syncError: 'Choose which version to keep before merging.',
      firstSyncChoice: { conflictCount: 1, thisDeviceOnlyCount: 1 },
    });
    expect(await store.getState().resolveFirstSyncChoice('merge', 'keep-this-device')).toBe(true);
    expect(device.rows.get(key('conversations', 'c1'))?.row?.title).toBe('Renamed here');
  });

  it('keeps what is written while a merge uploads queued for the next sync', async () => {
    const { cloud, device, other, store } = await heldChoice();
    const put = cloud.transfer.put;
    cloud.transfer.put = async (url, bytes) => {
      device.edit(change('conversations', 'c4', { title: 'Written during the upload' }));
      cloud.transfer.put = put;
      await put(url, bytes);
    };

    expect(await store.getState().resolveFirstSyncChoice('merge')).toBe(true);
    expect(device.queue.map((each) => each.row?.title)).toEqual(['Written during the upload']);
    expect(await store.getState().syncNow()).toMatchObject({ uploaded: 1 });
    await runSyncCycle(cloud.connection('B', rootKey), other);
    expect(other.rows.get(key('conversations', 'c4'))?.row?.title).toBe('Written during the upload');
  });

  it('runs the onboarding sync in either direction with its soft stops', async () => {
    const { device, store } = setUp();
    expect(await store.getState().runOnboardingSync('down')).toBe(false);
    expect(store.getState().syncError).toBe(
      'No saved cloud data was found yet. If this device has your latest data, go back and choose “Sync up from this device.”',
    );
    expect(await store.getState().runOnboardingSync('up')).toBe(true);
    expect(store.getState().lastSyncSummary).toBe('There was nothing to sync yet.');
    device.edit(change('providers', 'p1', { name: 'Local' }));
    expect(await store.getState().runOnboardingSync('up')).toBe(true);
    expect(store.getState().lastSyncSummary).toBe('Used this device as the source and saved 1 item to the cloud.');
  });
});
