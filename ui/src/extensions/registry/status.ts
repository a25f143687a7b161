// What the Extensions screen shows of a record: its status, its trust badge, its sort order.
import type { ExtensionRecord, TrustLevel } from '../../extension-records/records';

export type ExtensionStatus = 'disabled' | 'blocked' | 'review' | 'error' | 'ready';

export function extensionStatus(record: ExtensionRecord): ExtensionStatus {
  if (!record.enabled) return 'disabled';
  const required = record.permissions.filter((grant) => grant.required);
  if (required.some((grant) => grant.state === 'denied')) return 'blocked';
  if (required.some((grant) => grant.state === 'pending')) return 'review';
  if (record.lastError) return 'error';
  return 'ready';
}

export function trustBadge(level: TrustLevel): { label: string; detail: string } {
  switch (level) {
    case 'official':
      return { label: 'Official', detail: 'Signed by Vesk Team.' };
    case 'verified-publisher':
      return { label: 'Verified Author', detail: 'Signed by a verified Vesk author.' };
    case 'marketplace-reviewed':
      return { label: 'Reviewed', detail: 'Reviewed through the extension catalog.' };
    case 'local-signed':
      return { label: 'Signed', detail: 'Package integrity is signed, but the author is not verified by Vesk.' };
    default:
      return { label: 'Unverified Author', detail: 'Author identity has not been verified by Vesk.' };
  }
}

export type InstalledSort = 'installed' | 'name' | 'status';

const STATUS_ORDER: ExtensionStatus[] = ['review', 'error', 'blocked', 'ready', 'disabled'];

function byName(a: ExtensionRecord, b: ExtensionRecord): number {
  return a.manifest.name.toLowerCase().localeCompare(b.manifest.name.toLowerCase());
}

export function sortInstalled(records: readonly ExtensionRecord[], sort: InstalledSort): ExtensionRecord[] {
  const sorted = [...records];
  if (sort === 'name') return sorted.sort(byName);
  if (sort === 'status') {
    return sorted.sort(
      (a, b) =>
        STATUS_ORDER.indexOf(extensionStatus(a)) - STATUS_ORDER.indexOf(extensionStatus(b)) || byName(a, b),
    );
  }
  return sorted.sort((a, b) => b.installedAt.localeCompare(a.installedAt));
}

/** What the screen says after installing one or several packages. */
export function installedMessage(records: readonly ExtensionRecord[], active: (record: ExtensionRecord) => boolean): string {
  if (records.length === 1) {
    const record = records[0]!;
    return active(record)
      ? `${record.manifest.name} is ready to use.`
      : `${record.manifest.name} was installed. Review permissions to turn it on.`;
  }
  const needReview = records.filter((record) => !active(record)).length;
  if (needReview === 0) return `${records.length} extensions were installed or updated and are ready to use.`;
  if (needReview === records.length) return `${records.length} extensions were installed. Review permissions to turn them on.`;
  return `${records.length} extensions were installed or updated. ${needReview} need permission review.`;
}
