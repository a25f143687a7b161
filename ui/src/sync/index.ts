// What other folders use of sync/: its front door.
export { FirstSyncChoice } from './FirstSyncChoice';
export { SyncStatusCard } from './SyncStatusCard';
export type { ConflictResolution } from './analysis';
export type { FirstSyncResolution } from './first-sync';
export { SYNC_COMMANDS_SECTION, type SyncCommand, findSyncCommand } from './sync-command-table';
export { offeredSyncCommands, runSyncCommand, syncHelpLines } from './sync-commands';
export { deviceReady, setReloadAfterSync, useDataSync } from './sync-store';
export { useQuitFlush } from './use-quit-flush';
export { useDataSyncScheduler } from './use-sync-scheduler';
