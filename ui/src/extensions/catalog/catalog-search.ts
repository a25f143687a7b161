// The Discover view's search, filters and sort orders over catalogue entries.
import type { CatalogEntry } from './catalog-client';

export type CatalogSort = 'downloads' | 'name' | 'newest' | 'rating';
export const CATALOG_PAGE = 48;

const WEIGHTS: [number, (entry: CatalogEntry) => string[]][] = [
  [10, (entry) => [entry.name]],
  [6, (entry) => [entry.slug ?? '']],
  [4, (entry) => entry.keywords ?? []],
  [3, (entry) => entry.categories ?? []],
  [3, (entry) => [entry.description ?? '']],
  [2, (entry) => [entry.author?.name ?? '']],
];

export function searchScore(entry: CatalogEntry, query: string): number {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  let score = 0;
  for (const [weight, fields] of WEIGHTS) {
    const text = fields(entry).join(' ').toLowerCase();
    score += words.filter((word) => text.includes(word)).length * weight;
  }
  return score;
}

const byName = (a: CatalogEntry, b: CatalogEntry) => a.name.localeCompare(b.name);
const average = (entry: CatalogEntry) => entry.rating?.average ?? 0;
const count = (entry: CatalogEntry) => entry.rating?.count ?? 0;
const downloads = (entry: CatalogEntry) => entry.downloads ?? 0;
const published = (entry: CatalogEntry) => entry.publishedAt ?? entry.updatedAt ?? '';

const ORDERS: Record<CatalogSort, (a: CatalogEntry, b: CatalogEntry) => number> = {
  name: byName,
  newest: (a, b) => published(b).localeCompare(published(a)) || byName(a, b),
  rating: (a, b) => average(b) - average(a) || count(b) - count(a) || downloads(b) - downloads(a) || byName(a, b),
  downloads: (a, b) => downloads(b) - downloads(a) || count(b) - count(a) || average(b) - average(a) || byName(a, b),
};

export interface CatalogView {
  query: string;
  category: string;
  installed: 'all' | 'installed' | 'not-installed';
  sort: CatalogSort;
}

export function viewCatalog(entries: readonly CatalogEntry[], view: CatalogView, installedIds: ReadonlySet<string>): CatalogEntry[] {
  const filtered = entries.filter(
    (entry) =>
      (view.category === '' || (entry.categories ?? []).includes(view.category)) &&
      (view.installed === 'all' || (view.installed === 'installed') === installedIds.has(entry.id)),
  );
  if (view.query.trim() === '') return filtered.sort(ORDERS[view.sort]);
  return filtered
    .map((entry) => ({ entry, score: searchScore(entry, view.query) }))
    .filter(({ score }) => score > 0)
    .sort((a, b) => b.score - a.score || byName(a.entry, b.entry))
    .map(({ entry }) => entry);
}
