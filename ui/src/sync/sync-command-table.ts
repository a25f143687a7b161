// The chat commands of Data Sync, as typed and listed.

export type SyncCommandName = 'connect-cloud' | 'sync-status' | 'sync-now' | 'sync-devices' | 'sync-review' | 'logout';

export interface SyncCommand {
  name: SyncCommandName;
  usage: string;
  description: string;
}

export const SYNC_COMMANDS: readonly SyncCommand[] = [
  { name: 'connect-cloud', usage: '/connect-cloud', description: 'Open cloud settings so you can connect this device.' },
  { name: 'sync-status', usage: '/sync-status', description: 'Show whether Data Sync is ready on this device.' },
  { name: 'sync-now', usage: '/sync-now', description: 'Run Data Sync now.' },
  { name: 'sync-devices', usage: '/sync-devices', description: 'List the devices linked to your Data Sync account.' },
  { name: 'sync-review', usage: '/sync-review', description: 'Review what needs to happen before this device can finish setup.' },
  { name: 'logout', usage: '/logout', description: 'Sign out of Vesk Tarn Cloud on this device.' },
];

export const SYNC_COMMANDS_SECTION = 'Data Sync';

export function findSyncCommand(name: string): SyncCommand | null {
  return SYNC_COMMANDS.find((command) => command.name === name.toLowerCase()) ?? null;
}
