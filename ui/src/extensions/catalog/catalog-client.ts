// The maker's extension catalogue: listing, entries and downloads over the shell's HTTP extension.
import { type ShellResponse, shellFetch } from '../../lib/http';
import { isObject } from '../../extension-records/manifest/issues';
import { modelEndpoints } from '../../models/endpoints';
import type { TrustLevel } from '../../extension-records/records';

export interface CatalogEntry {
  id: string;
  slug?: string;
  name: string;
  description?: string;
  version: string;
  author?: { name?: string };
  keywords?: string[];
  categories?: string[];
  trustLevel?: TrustLevel;
  downloads?: number;
  rating?: { average?: number; count?: number };
  publishedAt?: string;
  updatedAt?: string;
  iconUrl?: string;
  /** What the package contributes, by contribution list: a count or the entries. */
  contributes?: Record<string, unknown>;
  package: { sizeBytes: number; sha256: string; sourceUrl?: string };
}

/** Whether the entry's package contributes a theme, by its contribution summary or its "Themes" category. */
export function entryContributesTheme(entry: CatalogEntry): boolean {
  const themes = entry.contributes?.themes;
  if ((typeof themes === 'number' && themes > 0) || (Array.isArray(themes) && themes.length > 0)) return true;
  return (entry.categories ?? []).some((category) => ['theme', 'themes'].includes(category.trim().toLowerCase()));
}

const PAGE_SIZE = 100;

function catalogUrl(path: string): string {
  const base = modelEndpoints().extensionCatalog;
  if (!base) throw new Error('Extension discovery is not available in this build.');
  return `${base.replace(/\/+$/, '')}/${path}`;
}

async function failure(response: ShellResponse): Promise<Error> {
  const body = await response.text().catch(() => '');
  let error: unknown;
  try {
    error = (JSON.parse(body) as { error?: unknown }).error;
  } catch {
    error = undefined;
  }
  if (typeof error === 'string' && error !== '') return new Error(error);
  return new Error(body.trim() !== '' ? body.trim() : `Request failed with status ${response.status}`);
}

/** A JSON answer of the catalogue service; a refusal carries the service's own text. */
export async function catalogJson(path: string, init?: Parameters<typeof shellFetch>[1]): Promise<unknown> {
  const response = await shellFetch(catalogUrl(path), init);
  if (!response.ok) throw await failure(response);
  const text = await response.text();
  return text.trim() === '' ? null : (JSON.parse(text) as unknown);
}

let listing: { key: string; entries: Promise<CatalogEntry[]> } | null = null;

/** Every catalogue entry, read in pages sorted by name; the same listing is read once and kept. */
export function listCatalog(query: { q?: string; category?: string } = {}): Promise<CatalogEntry[]> {
  const key = JSON.stringify([query.q ?? '', query.category ?? '']);
  if (listing?.key !== key) {
    const entries = readCatalog(query);
    listing = { key, entries };
    entries.catch(() => {
      if (listing?.entries === entries) listing = null;
    });
  }
  return listing.entries;
}

async function readCatalog(query: { q?: string; category?: string }): Promise<CatalogEntry[]> {
  const entries: CatalogEntry[] = [];
  for (;;) {
    const params = new URLSearchParams({
      ...(query.q ? { q: query.q } : {}),
      ...(query.category ? { category: query.category } : {}),
      sort: 'name',
      limit: String(PAGE_SIZE),
      offset: String(entries.length),
    });
    const page = await catalogJson(`api/extensions/catalog?${params.toString()}`);
    const list = isObject(page) && Array.isArray(page.entries) ? (page.entries as CatalogEntry[]) : [];
    entries.push(...list);
    const total = isObject(page) && typeof page.total === 'number' ? page.total : Infinity;
    if (list.length === 0 || entries.length >= total) return entries;
  }
}

/** The first `limit` entries in the catalogue's own "popular" order. */
export async function listPopular(limit: number): Promise<CatalogEntry[]> {
  const page = await catalogJson(`api/extensions/catalog?sort=popular&limit=${limit}&offset=0`);
  return isObject(page) && Array.isArray(page.entries) ? (page.entries as CatalogEntry[]).slice(0, limit) : [];
}

export async function catalogDownload(id: string): Promise<{ entry: CatalogEntry; downloadUrl: string }> {
  const answer = await catalogJson(`api/extensions/catalog/${encodeURIComponent(id)}/download`, { method: 'POST' });
  return answer as { entry: CatalogEntry; downloadUrl: string };
}

async function bodyBytes(response: ShellResponse): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  const reader = response.body?.getReader();
  for (;;) {
    const next = await reader?.read();
    if (!next || next.done) break;
    chunks.push(next.value);
  }
  const bytes = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.byteLength, 0));
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return bytes;
}

export async function downloadPackage(url: string): Promise<Uint8Array> {
  try {
    const response = await shellFetch(url);
    if (!response.ok) throw new Error(`status ${response.status}`);
    return await bodyBytes(response);
  } catch {
    throw new Error('Extension download failed. Try again later.');
  }
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as BufferSource);
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Refuses a download whose size or digest differs from what the entry promised. */
export async function checkDownload(entry: CatalogEntry, bytes: Uint8Array): Promise<void> {
  if (bytes.byteLength !== entry.package.sizeBytes) throw new Error('Extension download did not match its expected size.');
  if ((await sha256Hex(bytes)) !== entry.package.sha256.toLowerCase()) throw new Error('Extension download failed verification.');
}
