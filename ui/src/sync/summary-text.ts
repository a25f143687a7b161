// The one-line summaries of a finished sync.
import type { FirstSyncSummary } from './analysis';

export type SyncMode =
  | 'restored'
  | 'merged'
  | 'replaced-cloud'
  | 'uploaded-snapshot'
  | 'checkpointed-snapshot'
  | 'incremental';

export const CHOICE_AFTER_CYCLE = 'Choose how to bring this device together with your saved data before syncing continues.';
export const CHOICE_AFTER_PREVIEW = 'Review what will be replaced before finishing setup on this device.';

function counted(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

export function syncSummaryText(mode: SyncMode, uploaded: number, downloaded: number): string {
  switch (mode) {
    case 'restored':
      return `Restored ${counted(downloaded, 'saved item', 'saved items')} from the cloud.`;
    case 'merged':
      return `Merged this device with your saved data and uploaded ${counted(uploaded, 'item', 'items')}.`;
    case 'replaced-cloud':
      return `Used this device as the source and saved ${counted(uploaded, 'item', 'items')} to the cloud.`;
    case 'uploaded-snapshot':
      return `Saved ${counted(uploaded, 'item', 'items')} from this device to the cloud.`;
    case 'checkpointed-snapshot':
      return uploaded > 0
        ? 'Saved your latest changes and refreshed the cloud backup for faster restore.'
        : 'Refreshed the cloud backup so restore stays fast.';
    case 'incremental': {
      const parts: string[] = [];
      if (uploaded > 0) parts.push(`sent ${counted(uploaded, 'change', 'changes')} to the cloud`);
      if (downloaded > 0) parts.push(`brought in ${counted(downloaded, 'update', 'updates')}`);
      return parts.length === 0 ? 'Everything is up to date.' : `Synced: ${parts.join(' and ')}.`;
    }
  }
}

export function itemsText(count: number): string {
  return counted(count, 'item', 'items');
}

/** The lines of a pending first-sync choice. */
export function choiceSummaryLines(summary: FirstSyncSummary | null): string[] {
  if (!summary) return ['This device does not have a setup review waiting right now.'];
  return [
    'Before this device can sync, you need to choose how to handle the existing data.',
    `Saved in cloud: ${itemsText(summary.cloudItemCount)}`,
    `On this device: ${itemsText(summary.thisDeviceItemCount)}`,
    `Only in cloud: ${summary.cloudOnlyCount}`,
    `Only on this device: ${summary.thisDeviceOnlyCount}`,
    `Conflicts: ${summary.conflictCount}`,
    'Next step: open Cloud settings to choose Restore from Cloud, Merge Safely, or Use This Device as the Source.',
  ];
}
