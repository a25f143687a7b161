// Memory Bank search: full-text over the pack search documents, merged with the semantic index,
// and a substring fallback when the words find nothing.
import { getAppDb } from '../data/app-db';
import { stringList } from './working-briefs';
import { semanticPackHits } from './semantic-index';

export interface MemoryBankHit {
  packId: string;
  title: string;
  summary: string;
  tags: string[];
  revisionNumber: number;
  updatedAt: string;
  rank: number;
}

export interface MemoryBankSearchOptions {
  archived?: boolean;
  limit?: number;
}

const DEFAULT_LIMIT = 20;
const MAX_LIMIT = 500;
const SUBSTRING_RANK = 1000;

/** The query's words: lower-cased, separators and other symbols made blanks, repeats dropped. */
export function searchTerms(query: string): string[] {
  const words = query
    .toLowerCase()
    .replace(/[_/:\-.]/g, ' ')
    .replace(/[^a-z0-9\s]/g, ' ')
    .split(/\s+/)
    .filter((word) => word !== '');
  return [...new Set(words)];
}

/** Every term as a prefix, all required; null without terms. */
export function fullTextQuery(terms: readonly string[]): string | null {
  return terms.length ? terms.map((term) => `${term}*`).join(' AND ') : null;
}

export function clampSearchLimit(limit: number | undefined): number {
  const value = Math.trunc(limit ?? DEFAULT_LIMIT);
  return Number.isFinite(value) ? Math.min(MAX_LIMIT, Math.max(1, value)) : DEFAULT_LIMIT;
}

const escapeLike = (term: string) => term.replace(/[\\%_]/g, (char) => `\\${char}`);

/** Per pack the best-ranked hit, best first, newest first among equals, cut to `limit`. */
export function mergeHits(hits: readonly MemoryBankHit[], limit: number): MemoryBankHit[] {
  const best = new Map<string, MemoryBankHit>();
  for (const hit of hits) {
    const kept = best.get(hit.packId);
    if (!kept || hit.rank < kept.rank) best.set(hit.packId, hit);
  }
  return [...best.values()]
    .sort((a, b) => a.rank - b.rank || b.updatedAt.localeCompare(a.updatedAt))
    .slice(0, limit);
}

interface HitRow {
  pack_id: string;
  title: string;
  summary: string;
  tags_json: string;
  revision_number: number;
  updated_at: string;
  rank: number;
}

const HIT_COLUMNS = `d.pack_id, d.title, d.summary, d.tags_json, r.revision_number, d.updated_at`;
const HIT_JOINS = `JOIN memory_packs p ON p.id = d.pack_id JOIN memory_pack_revisions r ON r.id = p.current_revision_id`;

const hitOf = (row: HitRow): MemoryBankHit => ({
  packId: row.pack_id,
  title: row.title,
  summary: row.summary,
  tags: stringList(row.tags_json),
  revisionNumber: row.revision_number,
  updatedAt: row.updated_at,
  rank: row.rank,
});

async function fullTextHits(match: string, archived: number, limit: number): Promise<MemoryBankHit[]> {
  const db = await getAppDb();
  const rows = await db.select<HitRow & Record<string, unknown>>(
    `SELECT ${HIT_COLUMNS}, bm25(memory_pack_fts, 8.0, 3.0, 6.0, 1.0) AS rank
     FROM memory_pack_fts JOIN memory_pack_search_docs d ON d.id = memory_pack_fts.rowid ${HIT_JOINS}
     WHERE memory_pack_fts MATCH $1 AND p.archived = $2
     ORDER BY rank ASC, d.updated_at DESC LIMIT $3`,
    [match, archived, limit],
  );
  return rows.map(hitOf);
}

async function substringHits(terms: readonly string[], archived: number, limit: number): Promise<MemoryBankHit[]> {
  const db = await getAppDb();
  const haystack = `lower(d.title || ' ' || d.summary || ' ' || d.tags_json || ' ' || d.content_text)`;
  const conditions = terms.map((_, index) => `${haystack} LIKE $${index + 3} ESCAPE '\\'`).join(' AND ');
  const rows = await db.select<HitRow & Record<string, unknown>>(
    `SELECT ${HIT_COLUMNS}, ${SUBSTRING_RANK} AS rank FROM memory_pack_search_docs d ${HIT_JOINS}
     WHERE p.archived = $1 AND ${conditions} ORDER BY d.updated_at DESC LIMIT $2`,
    [archived, limit, ...terms.map((term) => `%${escapeLike(term)}%`)],
  );
  return rows.map(hitOf);
}

async function semanticHits(query: string, archived: number, limit: number): Promise<MemoryBankHit[]> {
  const scores = new Map<string, number>();
  for (const hit of await semanticPackHits(query, limit)) {
    if (!scores.has(hit.packId)) scores.set(hit.packId, hit.score);
  }
  if (!scores.size) return [];
  const ids = [...scores.keys()];
  const db = await getAppDb();
  const rows = await db.select<Omit<HitRow, 'rank'> & Record<string, unknown>>(
    `SELECT ${HIT_COLUMNS} FROM memory_pack_search_docs d ${HIT_JOINS}
     WHERE p.archived = $1 AND d.pack_id IN (${ids.map((_, index) => `$${index + 2}`).join(', ')})`,
    [archived, ...ids],
  );
  return rows.map((row) => hitOf({ ...row, rank: 900 - 100 * (scores.get(row.pack_id) ?? 0) }));
}

export async function runMemoryBankSearch(
  query: string,
  { archived = false, limit }: MemoryBankSearchOptions = {},
): Promise<MemoryBankHit[]> {
  if (query.trim() === '') return [];
  const max = clampSearchLimit(limit);
  const flag = archived ? 1 : 0;
  const terms = searchTerms(query);
  const semantic = await semanticHits(query, flag, max);
  const match = fullTextQuery(terms);
  if (match === null) return mergeHits(semantic, max);
  const fullText = await fullTextHits(match, flag, max);
  if (fullText.length) return mergeHits([...fullText, ...semantic], max);
  return mergeHits([...(await substringHits(terms, flag, max)), ...semantic], max);
}
