// The chat commands of Data Sync: which ones the composer offers now, and their answers.
import { type CloudDevice, useCloudAccount } from '../account';
import { dateTime } from './sync-dates';
import { choiceSummaryLines } from './summary-text';
import { canSyncNow, deviceReady, useDataSync } from './sync-store';
import { SYNC_COMMANDS, SYNC_COMMANDS_SECTION, type SyncCommand, type SyncCommandName } from './sync-command-table';

const NOT_IN_BUILD = 'Vesk Tarn Cloud is not available in this build.';

function signedIn(): boolean {
  const account = useCloudAccount.getState();
  return Boolean(account.authState?.sessionToken && account.user);
}

/** The commands offered now, in table order. */
export function offeredSyncCommands(): SyncCommand[] {
  const account = useCloudAccount.getState();
  if (!account.configured && account.loaded) return [];
  if (!account.loaded) return SYNC_COMMANDS.filter((command) => command.name === 'sync-status');
  if (!signedIn()) return SYNC_COMMANDS.filter((command) => command.name === 'connect-cloud' || command.name === 'sync-status');
  const dataSync = Boolean(account.cloudFeatures?.dataSync);
  const pending = useDataSync.getState().firstSyncChoice !== null;
  return SYNC_COMMANDS.filter((command) => {
    switch (command.name) {
      case 'connect-cloud':
        return false;
      case 'sync-status':
      case 'logout':
        return true;
      case 'sync-now':
        return dataSync && canSyncNow();
      case 'sync-devices':
        return dataSync;
      case 'sync-review':
        return dataSync && pending;
    }
  });
}

export interface SyncCommandAnswer {
  title: string;
  content: string;
  error?: string;
}

export interface SyncCommandDeps {
  openCloudSettings(): void;
}

function accountLine(): string {
  const { user } = useCloudAccount.getState();
  return `Account: ${user?.name ?? user?.email ?? ''} <${user?.email ?? ''}>`;
}

function statusText(): string {
  const account = useCloudAccount.getState();
  const sync = useDataSync.getState();
  if (!account.configured && account.loaded) return NOT_IN_BUILD;
  if (!account.loaded) return 'Checking Vesk Tarn Cloud on this device.';
  if (!signedIn()) {
    return ['Vesk Tarn Cloud is available, but this device is not connected yet.', 'Next step: use /connect-cloud.'].join('\n');
  }
  if (!account.cloudFeatures?.dataSync) {
    return [
      'Data Sync is not enabled for this account.',
      accountLine(),
      'Cloud sign-in is active. Data Sync can be enabled later without changing this local data.',
    ].join('\n');
  }
  const pending = sync.firstSyncChoice !== null;
  const state = !account.device
    ? 'Not connected on this device'
    : pending
      ? 'Needs setup review'
      : account.device.status !== 'approved'
        ? 'Needs approval on this device'
        : account.authState?.rootKey
          ? 'Ready on this device'
          : 'Needs recovery on this device';
  const last = sync.lastSyncAt
    ? sync.lastSyncSummary
      ? `Last sync: ${sync.lastSyncSummary} (${dateTime(sync.lastSyncAt)})`
      : `Last sync: ${dateTime(sync.lastSyncAt)}`
    : 'Last sync: Never yet';
  const next = pending
    ? 'Next step: use /sync-review, then finish setup in Cloud settings.'
    : deviceReady()
      ? 'Next step: use /sync-now when you want to sync immediately.'
      : 'Next step: finish setup in Cloud settings before this device can sync.';
  return [
    `Data Sync: ${state}`,
    accountLine(),
    `This device: ${account.device?.name ?? account.authState?.deviceName ?? 'Unknown device'}`,
    last,
    next,
  ].join('\n');
}

const STATUS_LABEL: Record<string, string> = { approved: 'Ready', pending: 'Waiting to join', revoked: 'Access removed' };

function devicesText(): string {
  const account = useCloudAccount.getState();
  if (!account.configured && account.loaded) return 'Data Sync is not available in this build.';
  if (!signedIn()) return 'Vesk Tarn Cloud is not connected on this device yet.';
  if (!account.cloudFeatures?.dataSync) return 'Data Sync is not enabled for this account.';
  if (account.devices.length === 0) return 'No linked devices are available yet.';
  const line = (device: CloudDevice) =>
    `- ${device.name ?? device.id}${device.id === account.device?.id ? ' (This device)' : ''} — ${
      STATUS_LABEL[device.status] ?? device.status
    }${device.lastSeenAt ? ` • last seen ${dateTime(device.lastSeenAt)}` : ''}`;
  const groups: [string, CloudDevice[]][] = [
    ['Ready', account.devices.filter((device) => device.status === 'approved')],
    ['Waiting to join', account.devices.filter((device) => device.status === 'pending')],
    ['Removed', account.devices.filter((device) => device.status === 'revoked')],
  ];
  const lines = [`Devices linked to ${account.user?.email ?? ''}`];
  for (const [title, devices] of groups) {
    if (devices.length > 0) lines.push('', title, ...devices.map(line));
  }
  return lines.join('\n');
}

/** The first reason the review or a sync cannot run here, or null. */
function refusal(lastText: string): string | null {
  const account = useCloudAccount.getState();
  if (!account.configured && account.loaded) return 'Data Sync is not available in this build.';
  if (!account.loaded) return 'Checking Data Sync on this device.';
  if (!signedIn()) return 'Connect Vesk Tarn Cloud on this device first with /connect-cloud.';
  if (!account.cloudFeatures?.dataSync) return 'Data Sync is not enabled for this account.';
  if (!deviceReady()) return lastText;
  return null;
}

export async function runSyncCommand(name: SyncCommandName, deps: SyncCommandDeps): Promise<SyncCommandAnswer> {
  const account = useCloudAccount.getState();
  const sync = useDataSync.getState();
  switch (name) {
    case 'connect-cloud':
      if (!account.configured && account.loaded) return { title: 'Vesk Tarn Cloud', content: NOT_IN_BUILD };
      deps.openCloudSettings();
      return {
        title: 'Vesk Tarn Cloud',
        content: signedIn() ? 'Opened Cloud settings for this device.' : 'Opened Cloud settings so you can connect this device.',
      };
    case 'sync-status':
      return { title: 'Data Sync', content: statusText() };
    case 'sync-devices':
      return { title: 'Linked devices', content: devicesText() };
    case 'sync-review': {
      const refused = refusal('Finish setup for this device in Cloud settings before reviewing sync choices.');
      if (refused) return { title: 'Data Sync setup', content: refused };
      if (!sync.firstSyncChoice) await sync.previewFirstSyncSetup();
      const summary = useDataSync.getState().firstSyncChoice;
      if (summary) deps.openCloudSettings();
      return { title: 'Data Sync setup', content: choiceSummaryLines(summary).join('\n') };
    }
    case 'sync-now': {
      const refused = refusal('Finish setup for this device in Cloud settings before syncing.');
      if (refused) return { title: 'Data Sync', content: refused };
      if (sync.syncBusy) return { title: 'Data Sync', content: 'Data Sync is already running on this device.' };
      if (sync.firstSyncChoice) {
        deps.openCloudSettings();
        return { title: 'Data Sync setup', content: choiceSummaryLines(sync.firstSyncChoice).join('\n') };
      }
      await sync.syncNow({ trigger: 'manual' });
      const after = useDataSync.getState();
      if (after.firstSyncChoice) {
        deps.openCloudSettings();
        return { title: 'Data Sync setup', content: choiceSummaryLines(after.firstSyncChoice).join('\n') };
      }
      return {
        title: 'Data Sync',
        content: after.lastSyncSummary ?? 'Data Sync finished.',
        ...(after.syncError ? { error: after.syncError } : {}),
      };
    }
    case 'logout': {
      if (!account.configured && account.loaded) return { title: 'Vesk Tarn Cloud', content: NOT_IN_BUILD };
      if (!signedIn()) return { title: 'Vesk Tarn Cloud', content: 'Vesk Tarn Cloud is already disconnected on this device.' };
      await account.signOut();
      const left = useCloudAccount.getState();
      if (left.authState?.sessionToken) {
        return {
          title: 'Vesk Tarn Cloud',
          content: 'Vesk Tarn Cloud could not be signed out on this device.',
          ...(left.authError ? { error: left.authError } : {}),
        };
      }
      return { title: 'Vesk Tarn Cloud', content: 'Vesk Tarn Cloud is now disconnected on this device.' };
    }
  }
}

/** The help text's Data Sync block, set off by an empty line; none when nothing is offered. */
export function syncHelpLines(): string[] {
  const offered = offeredSyncCommands();
  if (offered.length === 0) return [];
  return ['', SYNC_COMMANDS_SECTION, ...offered.map((command) => `- ${command.usage}: ${command.description}`)];
}
