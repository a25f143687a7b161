// Memory packs as files: every chosen pack with all its revisions, and the import that merges
// such a file into the store without overwriting a revision it already has.
import { getAppDb } from '../data/app-db';
import type { SqlRunner } from '../data/sql-session';
import { nowIso, SQL_NOW } from '../data/time';
import { isJsonRecord } from '../lib/json-record';
import { listPackRevisionHistory, refreshPackSearchDocument } from './memory-packs';
import { normaliseMemoryPackState, normalisePackTitle, type MemoryPackState } from './pack-state';
import { startPackReindex } from './semantic-index';

export const UNSUPPORTED_IMPORT = 'Unsupported memory import payload.';
export const MEMORY_FILE_EXTENSION = 'vt.mem';

/** Far above any real pack file (a full pack revision is a few hundred kilobytes). */
export const MEMORY_FILE_LIMIT_BYTES = 25 * 1024 * 1024;
export const MEMORY_FILE_TOO_LARGE = 'This memory file is too large to import. Memory files can be up to 25 MB.';

export function memoryFileName(title: string): string {
  return `${title}.${MEMORY_FILE_EXTENSION}`;
}

interface FileRevision {
  id: string;
  revisionNumber: number;
  state: MemoryPackState;
  createdFromBriefId: string | null;
  sourceConversationId: string | null;
  reason: string | null;
  createdAt: string | null;
}

interface FilePack {
  id: string;
  title: string;
  sourceConversationId?: string | null;
  archived: boolean;
  currentRevisionId?: string | null;
  revisions: FileRevision[];
}

export interface ImportResult {
  importedPackCount: number;
  importedPacks: { id: string; archived: boolean }[];
}

/** The file text of the chosen packs, all packs when none are chosen. */
export async function exportMemoryPacks(packIds: readonly string[] = []): Promise<string> {
  const db = await getAppDb();
  const packs = await db.select<{ id: string; title: string; source_conversation_id: string | null; archived: number; current_revision_id: string | null }>(
    `SELECT id, title, source_conversation_id, archived, current_revision_id FROM memory_packs
     ORDER BY archived, updated_at DESC, lower(title)`,
  );
  const chosen = packIds.length ? packs.filter((pack) => packIds.includes(pack.id)) : packs;
  const filePacks: FilePack[] = [];
  for (const pack of chosen) {
    const revisions = (await listPackRevisionHistory(pack.id)).reverse();
    filePacks.push({
      id: pack.id,
      title: pack.title,
      sourceConversationId: pack.source_conversation_id,
      archived: pack.archived === 1,
      currentRevisionId: pack.current_revision_id,
      revisions: revisions.map((revision) => ({
        id: revision.id,
        revisionNumber: revision.revision_number,
        state: revision.state,
        createdFromBriefId: revision.created_from_brief_id,
        sourceConversationId: revision.source_conversation_id,
        reason: revision.revision_reason,
        createdAt: revision.created_at,
      })),
    });
  }
  return JSON.stringify({ version: 1, exportedAt: nowIso(), packs: filePacks }, null, 2);
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

function fileRevision(value: unknown): FileRevision {
  if (!isJsonRecord(value) || !text(value.id)) throw new Error(UNSUPPORTED_IMPORT);
  const number = value.revisionNumber;
  if (typeof number !== 'number' || !Number.isInteger(number) || number < 1) throw new Error(UNSUPPORTED_IMPORT);
  return {
    id: value.id as string,
    revisionNumber: number,
    state: normaliseMemoryPackState(value.state),
    createdFromBriefId: text(value.createdFromBriefId),
    sourceConversationId: text(value.sourceConversationId),
    reason: text(value.reason),
    createdAt: text(value.createdAt),
  };
}

function filePack(value: unknown): FilePack {
  if (!isJsonRecord(value) || !text(value.id) || !Array.isArray(value.revisions)) throw new Error(UNSUPPORTED_IMPORT);
  const title = typeof value.title === 'string' ? normalisePackTitle(value.title) : '';
  if (!title) throw new Error(UNSUPPORTED_IMPORT);
  return {
    id: value.id as string,
    title,
    ...('sourceConversationId' in value ? { sourceConversationId: text(value.sourceConversationId) } : {}),
    archived: value.archived === true,
    ...('currentRevisionId' in value ? { currentRevisionId: text(value.currentRevisionId) } : {}),
    revisions: value.revisions.map(fileRevision).sort((a, b) => a.revisionNumber - b.revisionNumber),
  };
}

/** The packs of a file: version 1 with a list of packs, every pack and revision readable. */
export function readMemoryFile(fileText: string): FilePack[] {
  if (fileText.length > MEMORY_FILE_LIMIT_BYTES) throw new Error(MEMORY_FILE_TOO_LARGE);
  let payload: unknown;
  try {
    payload = JSON.parse(fileText);
  } catch {
    throw new Error(UNSUPPORTED_IMPORT);
  }
  if (!isJsonRecord(payload) || payload.version !== 1 || !Array.isArray(payload.packs)) throw new Error(UNSUPPORTED_IMPORT);
  return payload.packs.map(filePack);
}

// A link to a conversation or brief of another machine is dropped rather than refused.
const LOCAL_CONVERSATION = (param: string) => `(SELECT id FROM conversations WHERE id = ${param})`;
const LOCAL_BRIEF = (param: string) => `(SELECT id FROM working_briefs WHERE id = ${param})`;

async function importPack(tx: SqlRunner, pack: FilePack): Promise<void> {
  const existing = await tx.select<{ current_number: number | null }>(
    `SELECT r.revision_number AS current_number FROM memory_packs p
     LEFT JOIN memory_pack_revisions r ON r.id = p.current_revision_id WHERE p.id = $1`,
    [pack.id],
  );
  const keepSource = pack.sourceConversationId === undefined ? 1 : 0;
  if (existing.length) {
    await tx.execute(
      `UPDATE memory_packs SET title = $2, archived = $3,
         source_conversation_id = CASE WHEN $4 = 1 THEN source_conversation_id ELSE ${LOCAL_CONVERSATION('$5')} END,
         updated_at = ${SQL_NOW} WHERE id = $1`,
      [pack.id, pack.title, pack.archived ? 1 : 0, keepSource, pack.sourceConversationId ?? null],
    );
  } else {
    await tx.execute(
      `INSERT INTO memory_packs (id, title, source_conversation_id, archived, created_at, updated_at)
       VALUES ($1, $2, ${LOCAL_CONVERSATION('$3')}, $4, ${SQL_NOW}, ${SQL_NOW})`,
      [pack.id, pack.title, pack.sourceConversationId ?? null, pack.archived ? 1 : 0],
    );
  }
  for (const revision of pack.revisions) {
    await tx.execute(
      `INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json, created_from_brief_id,
         source_conversation_id, revision_reason, created_at)
       VALUES ($1, $2, $3, $4, ${LOCAL_BRIEF('$5')}, ${LOCAL_CONVERSATION('$6')}, $7, COALESCE($8, ${SQL_NOW}))
       ON CONFLICT DO NOTHING`,
      [revision.id, pack.id, revision.revisionNumber, JSON.stringify(revision.state), revision.createdFromBriefId,
        revision.sourceConversationId, revision.reason, revision.createdAt],
    );
  }
  const imported =
    pack.revisions.find((revision) => revision.id === pack.currentRevisionId) ?? pack.revisions[pack.revisions.length - 1];
  if (!imported) return;
  const currentNumber = existing[0]?.current_number ?? null;
  if (currentNumber !== null && imported.revisionNumber <= currentNumber) return;
  await tx.execute(
    `UPDATE memory_packs SET current_revision_id = $2 WHERE id = $1
       AND EXISTS (SELECT 1 FROM memory_pack_revisions WHERE id = $2 AND pack_id = $1)`,
    [pack.id, imported.id],
  );
}

/** Merges the file's packs into the store; a file it cannot read changes nothing. */
export async function importMemoryPacks(fileText: string): Promise<ImportResult> {
  const packs = readMemoryFile(fileText);
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    for (const pack of packs) await importPack(tx, pack);
  });
  for (const pack of packs) await refreshPackSearchDocument(pack.id);
  startPackReindex();
  return {
    importedPackCount: packs.length,
    importedPacks: packs.map((pack) => ({ id: pack.id, archived: pack.archived })),
  };
}
