// Updates: catalogue-installed extensions whose catalogue version is newer, by name.
import type { ExtensionRecord } from '../../extension-records/records';
import type { CatalogEntry } from './catalog-client';
import { compareVersions } from './catalog-order';

export interface AvailableUpdate {
  record: ExtensionRecord;
  entry: CatalogEntry;
}

export function availableUpdates(records: readonly ExtensionRecord[], catalog: readonly CatalogEntry[]): AvailableUpdate[] {
  const byId = new Map(catalog.map((entry) => [entry.id, entry]));
  return records
    .flatMap((record) => {
      const entry = byId.get(record.id);
      const newer = record.installSource.kind === 'marketplace' && entry && compareVersions(entry.version, record.manifest.version) > 0;
      return newer ? [{ record, entry }] : [];
    })
    .sort((a, b) => a.record.manifest.name.localeCompare(b.record.manifest.name));
}
