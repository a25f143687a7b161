// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useCloudAccount } from '../../src/account/account-store';
import { offeredSyncCommands, runSyncCommand, syncHelpLines } from '../../src/sync/sync-commands';
import { useDataSync } from '../../src/sync/sync-store';

const openCloudSettings = vi.fn();
const features = { dataSync: true, mobile: false, relay: false, direct: false, extensionAuthoring: false };
const user = { id: 'u1', email: 'ada@example.test', name: 'Ada' };
const names = () => offeredSyncCommands().map((command) => command.name);

function account(state: Partial<ReturnType<typeof useCloudAccount.getState>>) {
  useCloudAccount.setState({
    configured: true,
    loaded: true,
    user: null,
    device: null,
    devices: [],
    cloudFeatures: null,
    authState: null,
    ...state,
  });
}

const ready = {
  user,
  cloudFeatures: features,
  device: { id: 'd1', status: 'approved' as const, name: 'Desk' },
  authState: { sessionToken: 't', rootKey: 'k', deviceId: 'd1' },
};

beforeEach(() => {
  openCloudSettings.mockClear();
  useDataSync.setState({ syncBusy: false, syncError: null, lastSyncAt: null, lastSyncSummary: null, firstSyncChoice: null });
});

describe('Data Sync chat commands', () => {
  it('are offered by the state of the account', () => {
    account({ configured: false });
    expect(names()).toEqual([]);
    expect(syncHelpLines()).toEqual([]);
    account({ loaded: false });
    expect(names()).toEqual(['sync-status']);
    account({});
    expect(names()).toEqual(['connect-cloud', 'sync-status']);
    account({ user, authState: { sessionToken: 't' }, cloudFeatures: { ...features, dataSync: false } });
    expect(names()).toEqual(['sync-status', 'logout']);
    account(ready);
    expect(names()).toEqual(['sync-status', 'sync-now', 'sync-devices', 'logout']);
    expect(syncHelpLines().slice(0, 2)).toEqual(['', 'Data Sync']);
    expect(syncHelpLines()[3]).toBe('- /sync-now: Run Data Sync now.');
    useDataSync.setState({ firstSyncChoice: { cloudItemCount: 1 } as never });
    expect(names()).toEqual(['sync-status', 'sync-devices', 'sync-review', 'logout']);
  });

  it('tell the state of this device and its linked devices', async () => {
    account({ ...ready, authState: { ...ready.authState, rootKey: null } });
    expect((await runSyncCommand('sync-status', { openCloudSettings })).content).toBe(
      [
        'Data Sync: Needs recovery on this device',
        'Account: Ada <ada@example.test>',
        'This device: Desk',
        'Last sync: Never yet',
        'Next step: finish setup in Cloud settings before this device can sync.',
      ].join('\n'),
    );
    account({
      ...ready,
      devices: [
        { id: 'd1', status: 'approved', name: 'Desk' },
        { id: 'd2', status: 'revoked', name: 'Old laptop' },
      ],
    });
    expect(await runSyncCommand('sync-devices', { openCloudSettings })).toEqual({
      title: 'Linked devices',
      content: [
        'Devices linked to ada@example.test',
        '',
        'Ready',
        '- Desk (This device) — Ready',
        '',
        'Removed',
        '- Old laptop — Access removed',
      ].join('\n'),
    });
  });

  it('refuse to sync in order and show a pending choice in the settings', async () => {
    account({});
    expect((await runSyncCommand('sync-now', { openCloudSettings })).content).toBe(
      'Connect Vesk Tarn Cloud on this device first with /connect-cloud.',
    );
    account({ ...ready, device: { id: 'd1', status: 'pending' } });
    expect((await runSyncCommand('sync-now', { openCloudSettings })).content).toBe(
      'Finish setup for this device in Cloud settings before syncing.',
    );
    account(ready);
    useDataSync.setState({ syncBusy: true });
    expect((await runSyncCommand('sync-now', { openCloudSettings })).content).toBe('Data Sync is already running on this device.');
    useDataSync.setState({
      syncBusy: false,
      firstSyncChoice: { cloudItemCount: 3, thisDeviceItemCount: 1, cloudOnlyCount: 2, thisDeviceOnlyCount: 0, conflictCount: 1 } as never,
    });
    const answer = await runSyncCommand('sync-now', { openCloudSettings });
    expect(answer.title).toBe('Data Sync setup');
    expect(answer.content.split('\n').slice(1, 6)).toEqual([
      'Saved in cloud: 3 items',
      'On this device: 1 item',
      'Only in cloud: 2',
      'Only on this device: 0',
      'Conflicts: 1',
    ]);
    expect(openCloudSettings).toHaveBeenCalledTimes(1);
  });
});
