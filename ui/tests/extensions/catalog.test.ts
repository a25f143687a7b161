import { describe, expect, it } from 'vitest';
import { progressText, runBulk, type BulkProgress } from '../../src/extensions/bulk-actions';
import { type CatalogEntry, checkDownload, sha256Hex } from '../../src/extensions/catalog/catalog-client';
import { compareVersions } from '../../src/extensions/catalog/catalog-order';
import { viewCatalog } from '../../src/extensions/catalog/catalog-search';
import { entryInitials } from '../../src/extensions/catalog/entry-initials';

const entry = (name: string, extra: Partial<CatalogEntry> = {}): CatalogEntry => ({
  id: name.toLowerCase().replace(/\s+/g, '-'),
  name,
  version: '1.0.0',
  package: { sizeBytes: 0, sha256: '' },
  ...extra,
});

describe('the catalogue', () => {
  it.each([
    ['1.2.0', '1.10.0', -1],
    ['v2.0', '2.0.0+build.5', 0],
    ['1.0.0', '1.0.0-beta', 1],
    ['1.0.0-alpha.2', '1.0.0-alpha.10', -1],
    ['1.0.0-1', '1.0.0-alpha', -1],
    ['1.0.0-alpha', '1.0.0-alpha.1', -1],
  ])('orders %s against %s as %i', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order);
  });

  it('ranks search hits by field weight, then name, and sorts by downloads by default', () => {
    const entries = [
      entry('Zebra Notes', { downloads: 5 }),
      entry('Calendar', { description: 'Notes about days', downloads: 50 }),
      entry('Alpha Notes', { downloads: 1 }),
    ];
    const view = { query: '', category: '', installed: 'all', sort: 'downloads' } as const;
    expect(viewCatalog(entries, view, new Set()).map((e) => e.name)).toEqual(['Calendar', 'Zebra Notes', 'Alpha Notes']);
    expect(viewCatalog(entries, { ...view, query: 'notes' }, new Set()).map((e) => e.name)).toEqual([
      'Alpha Notes',
      'Zebra Notes',
      'Calendar',
    ]);
    expect(viewCatalog(entries, { ...view, installed: 'installed' }, new Set(['calendar'])).map((e) => e.name)).toEqual(['Calendar']);
  });

  it('refuses a download one byte short before its digest, and one with another digest', async () => {
    const bytes = new TextEncoder().encode('package');
    const digest = await sha256Hex(bytes);
    await expect(checkDownload(entry('A', { package: { sizeBytes: 8, sha256: digest } }), bytes)).rejects.toThrow(
      'Extension download did not match its expected size.',
    );
    await expect(checkDownload(entry('A', { package: { sizeBytes: 7, sha256: '00'.repeat(32) } }), bytes)).rejects.toThrow(
      'Extension download failed verification.',
    );
    await expect(checkDownload(entry('A', { package: { sizeBytes: 7, sha256: digest.toUpperCase() } }), bytes)).resolves.toBeUndefined();
  });

  it.each([
    ['Focus Timer Pro', 'FT'],
    ['dark-mode', 'DM'],
    ['!!!', 'EX'],
  ])('shows %s without an icon as %s', (name, initials) => {
    expect(entryInitials(name)).toBe(initials);
  });

  it('reports bulk progress after every item and keeps going past a failure', async () => {
    const seen: BulkProgress[] = [];
    const failures = await runBulk('remove', ['a', 'b', 'c'], async (id) => {
      if (id === 'b') throw new Error('locked');
    }, (progress) => seen.push(progress));
    expect(seen.map(progressText)).toEqual(['0/3 (0%)', '1/3 (33%)', '2/3 (67%)', '3/3 (100%)']);
    expect(seen[0]!.title).toBe('Removing extensions');
    expect(failures.map((failure) => failure.item)).toEqual(['b']);
  });
});
