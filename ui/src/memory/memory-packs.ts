// Rows of `memory_packs` and `memory_pack_revisions`, with each pack's search document kept on
// its current revision.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import {
  normaliseMemoryPackState,
  normalisePackTitle,
  normaliseTags,
  packSearchDocument,
  readStoredPackState,
  type MemoryPackState,
} from './pack-state';
import { startPackReindex } from './semantic-index';

export interface MemoryPackRevision {
  id: string;
  pack_id: string;
  revision_number: number;
  state: MemoryPackState;
  created_from_brief_id: string | null;
  source_conversation_id: string | null;
  revision_reason: string | null;
  created_at: string;
}

export interface MemoryPack {
  id: string;
  title: string;
  source_conversation_id: string | null;
  current_revision_id: string | null;
  archived: boolean;
  current_revision: MemoryPackRevision | null;
  created_at: string;
  updated_at: string;
}

export interface RevisionSource {
  reason: string;
  /** A new title that comes with the revision. */
  title?: string;
  briefId?: string | null;
  sourceConversationId?: string | null;
}

export const PACK_NOT_FOUND = 'Memory pack not found.';
export const PACK_TITLE_REQUIRED = 'Memory packs need a title.';

interface PackRow {
  id: string;
  title: string;
  source_conversation_id: string | null;
  current_revision_id: string | null;
  archived: number;
  created_at: string;
  updated_at: string;
  revision_id: string | null;
  revision_number: number | null;
  state_json: string | null;
  created_from_brief_id: string | null;
  revision_source_conversation_id: string | null;
  revision_reason: string | null;
  revision_created_at: string | null;
}

const PACK_SELECT = `SELECT p.*, r.id AS revision_id, r.revision_number, r.state_json, r.created_from_brief_id,
    r.source_conversation_id AS revision_source_conversation_id, r.revision_reason,
    r.created_at AS revision_created_at
  FROM memory_packs p LEFT JOIN memory_pack_revisions r ON r.id = p.current_revision_id`;

interface RevisionRow {
  id: string;
  pack_id: string;
  revision_number: number;
  state_json: string;
  created_from_brief_id: string | null;
  source_conversation_id: string | null;
  revision_reason: string | null;
  created_at: string;
}

const revisionOf = (row: RevisionRow): MemoryPackRevision => ({
  id: row.id,
  pack_id: row.pack_id,
  revision_number: row.revision_number,
  state: readStoredPackState(row.state_json),
  created_from_brief_id: row.created_from_brief_id,
  source_conversation_id: row.source_conversation_id,
  revision_reason: row.revision_reason,
  created_at: row.created_at,
});

function packOf(row: PackRow): MemoryPack {
  const revision =
    row.revision_id === null
      ? null
      : revisionOf({
          id: row.revision_id,
          pack_id: row.id,
          revision_number: row.revision_number ?? 0,
          state_json: row.state_json ?? '{}',
          created_from_brief_id: row.created_from_brief_id,
          source_conversation_id: row.revision_source_conversation_id,
          revision_reason: row.revision_reason,
          created_at: row.revision_created_at ?? '',
        });
  return {
    id: row.id,
    title: row.title,
    source_conversation_id: row.source_conversation_id,
    current_revision_id: row.current_revision_id,
    archived: row.archived === 1,
    current_revision: revision,
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

async function readPack(db: SqlRunner, packId: string): Promise<MemoryPack | null> {
  const rows = await db.select<PackRow & Record<string, unknown>>(`${PACK_SELECT} WHERE p.id = $1`, [packId]);
  return rows[0] ? packOf(rows[0]) : null;
}

export async function getMemoryPackById(packId: string): Promise<MemoryPack | null> {
  return readPack(await getAppDb(), packId);
}

async function requirePack(db: SqlRunner, packId: string, missing = PACK_NOT_FOUND): Promise<MemoryPack> {
  const pack = await readPack(db, packId);
  if (!pack) throw new Error(missing);
  return pack;
}

/** The pack's revisions, newest first. */
export async function listPackRevisionHistory(packId: string): Promise<MemoryPackRevision[]> {
  const db = await getAppDb();
  const rows = await db.select<RevisionRow & Record<string, unknown>>(
    `SELECT * FROM memory_pack_revisions WHERE pack_id = $1 ORDER BY revision_number DESC, created_at DESC`,
    [packId],
  );
  return rows.map(revisionOf);
}

/** Unarchived packs, or archived ones; newest change first. */
export async function listMemoryBankPacks({ archived = false }: { archived?: boolean } = {}): Promise<MemoryPack[]> {
  const db = await getAppDb();
  const rows = await db.select<PackRow & Record<string, unknown>>(
    `${PACK_SELECT} WHERE p.archived = $1 ORDER BY p.updated_at DESC, lower(p.title)`,
    [archived ? 1 : 0],
  );
  return rows.map(packOf);
}

/** Points the pack's search document and its full-text row at the current revision. */
export async function refreshPackSearchDocument(packId: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    const pack = await requirePack(tx, packId, 'Failed to reload memory pack.');
    if (!pack.current_revision) return;
    const doc = packSearchDocument(pack.title, pack.current_revision.state);
    const values = [packId, pack.current_revision.id, doc.title, doc.summary, JSON.stringify(doc.tags), doc.content_text];
    const existing = await tx.select<{ id: number }>('SELECT id FROM memory_pack_search_docs WHERE pack_id = $1', [packId]);
    let docId = existing[0]?.id;
    if (docId === undefined) {
      await tx.execute(
        `INSERT INTO memory_pack_search_docs (pack_id, revision_id, title, summary, tags_json, content_text, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, ${SQL_NOW})`,
        values,
      );
      const inserted = await tx.select<{ id: number }>('SELECT id FROM memory_pack_search_docs WHERE pack_id = $1', [packId]);
      docId = inserted[0]?.id;
      if (docId === undefined) throw new Error('Failed to create memory pack search document.');
    } else {
      await tx.execute('DELETE FROM memory_pack_fts WHERE rowid = $1', [docId]);
      await tx.execute(
        `UPDATE memory_pack_search_docs SET revision_id = $2, title = $3, summary = $4, tags_json = $5,
           content_text = $6, updated_at = ${SQL_NOW} WHERE pack_id = $1`,
        values,
      );
    }
    await tx.execute(
      'INSERT INTO memory_pack_fts (rowid, title, summary, tags, content_text) VALUES ($1, $2, $3, $4, $5)',
      [docId, doc.title, doc.summary, doc.tags.join(' '), doc.content_text],
    );
  });
}

/** Writes the pack's next revision and makes it current; the search document follows. */
export async function writePackRevision(
  packId: string,
  state: unknown,
  source: RevisionSource,
): Promise<MemoryPack> {
  const db = await getAppDb();
  const normalised = normaliseMemoryPackState(state);
  const title = source.title === undefined ? null : normalisePackTitle(source.title) || null;
  await db.transaction(async (tx) => {
    await requirePack(tx, packId);
    const revisionId = createId();
    await tx.execute(
      `INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json, created_from_brief_id,
         source_conversation_id, revision_reason, created_at)
       VALUES ($1, $2, (SELECT COALESCE(MAX(revision_number), 0) + 1 FROM memory_pack_revisions WHERE pack_id = $2),
         $3, $4, $5, $6, ${SQL_NOW})`,
      [revisionId, packId, JSON.stringify(normalised), source.briefId ?? null, source.sourceConversationId ?? null, source.reason],
    );
    await tx.execute(
      `UPDATE memory_packs SET current_revision_id = $2, title = COALESCE($3, title), updated_at = ${SQL_NOW}
       WHERE id = $1`,
      [packId, revisionId, title],
    );
  });
  await refreshPackSearchDocument(packId);
  startPackReindex();
  return requirePack(db, packId, 'Failed to reload pack after revision update.');
}

/** A new pack with its first revision. */
export async function createMemoryPack(title: string, state: unknown, source: RevisionSource): Promise<MemoryPack> {
  const name = normalisePackTitle(title);
  if (!name) throw new Error(PACK_TITLE_REQUIRED);
  const db = await getAppDb();
  const id = createId();
  await db.execute(
    `INSERT INTO memory_packs (id, title, source_conversation_id, created_at, updated_at)
     VALUES ($1, $2, $3, ${SQL_NOW}, ${SQL_NOW})`,
    [id, name, source.sourceConversationId ?? null],
  );
  return writePackRevision(id, state, source);
}

export async function renameMemoryPackById(packId: string, title: string): Promise<MemoryPack> {
  const name = normalisePackTitle(title);
  if (!name) throw new Error(PACK_TITLE_REQUIRED);
  const db = await getAppDb();
  const { rowsAffected } = await db.execute(
    `UPDATE memory_packs SET title = $2, updated_at = ${SQL_NOW} WHERE id = $1`,
    [packId, name],
  );
  if (rowsAffected !== 1) throw new Error(PACK_NOT_FOUND);
  await refreshPackSearchDocument(packId);
  startPackReindex();
  return requirePack(db, packId, 'Failed to reload memory pack.');
}

/** New tags as a revision "edit-tags"; the same tags again write nothing. */
export async function updateMemoryPackTagsById(packId: string, tags: unknown): Promise<MemoryPack> {
  const db = await getAppDb();
  const pack = await requirePack(db, packId);
  const state = pack.current_revision?.state ?? normaliseMemoryPackState({});
  const next = normaliseTags(tags);
  if (next.join(',') === state.tags.join(',')) return pack;
  return writePackRevision(packId, { ...state, tags: next }, {
    reason: 'edit-tags',
    briefId: pack.current_revision?.created_from_brief_id ?? null,
    sourceConversationId: pack.current_revision?.source_conversation_id ?? null,
  });
}

/** A new pack "<title> (copy)" whose one revision holds the pack's current state. */
export async function cloneMemoryPackById(packId: string): Promise<MemoryPack> {
  const pack = await requirePack(await getAppDb(), packId);
  return createMemoryPack(`${pack.title} (copy)`, pack.current_revision?.state ?? {}, {
    reason: `Cloned from "${pack.title}"`,
    sourceConversationId: pack.source_conversation_id,
  });
}

async function setArchived(packId: string, archived: boolean): Promise<MemoryPack> {
  const db = await getAppDb();
  const { rowsAffected } = await db.execute(
    `UPDATE memory_packs SET archived = $2, updated_at = ${SQL_NOW} WHERE id = $1`,
    [packId, archived ? 1 : 0],
  );
  if (rowsAffected !== 1) throw new Error(PACK_NOT_FOUND);
  return requirePack(db, packId, 'Failed to reload memory pack.');
}

export const archiveMemoryPackById = (packId: string) => setArchived(packId, true);
export const restoreMemoryPackById = (packId: string) => setArchived(packId, false);

/** Removes the pack; its revisions, search document and mounts go with it, links to it are cleared. */
export async function deleteMemoryPackById(packId: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await tx.execute(
      'DELETE FROM memory_pack_fts WHERE rowid IN (SELECT id FROM memory_pack_search_docs WHERE pack_id = $1)',
      [packId],
    );
    const { rowsAffected } = await tx.execute('DELETE FROM memory_packs WHERE id = $1', [packId]);
    if (rowsAffected !== 1) throw new Error(PACK_NOT_FOUND);
  });
  startPackReindex();
}
