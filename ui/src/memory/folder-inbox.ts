// A learning folder's inbox: candidates proposed after reconciles of its conversations, accepted
// into the folder's memory pack or dismissed.
import { getAppDb } from '../data/app-db';
import { ensureFolderMemoryPackById, getFolderName } from '../data/folder-memory';
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import type { WorkingBriefState } from './brief-state';
import { gatherFolderCandidates, type CandidateKind, type CandidateMessage } from './folder-candidates';
import { folderPackBase, withAcceptedCandidate } from './folder-pack-state';
import { getMemoryPackById, writePackRevision, type MemoryPack } from './memory-packs';

/** Sent on the window when a folder's inbox changed; the detail is the folder id. */
export const FOLDER_INBOX_CHANGED_EVENT = 'vesk:folder-inbox-changed';

export const CANDIDATE_NOT_FOUND = 'Memory candidate not found.';

export interface FolderMemoryCandidate {
  id: string;
  folder_id: string;
  source_conversation_id: string | null;
  source_conversation_title: string | null;
  source_brief_id: string | null;
  kind: CandidateKind;
  key: string | null;
  value: string;
  status: 'pending' | 'accepted' | 'dismissed';
  source_excerpt: string | null;
  rationale: string | null;
  created_at: string;
  updated_at: string;
}

const CANDIDATE_SELECT = `SELECT m.id, m.folder_id, m.source_conversation_id, c.title AS source_conversation_title,
    m.source_brief_id, m.kind, m.key, m.value, m.status, m.source_excerpt, m.rationale, m.created_at, m.updated_at
  FROM folder_memory_candidates m LEFT JOIN conversations c ON c.id = m.source_conversation_id`;

async function readCandidate(db: SqlRunner, candidateId: string): Promise<FolderMemoryCandidate | null> {
  const rows = await db.select<FolderMemoryCandidate & Record<string, unknown>>(
    `${CANDIDATE_SELECT} WHERE m.id = $1`,
    [candidateId],
  );
  return rows[0] ?? null;
}

async function requireCandidate(db: SqlRunner, candidateId: string, missing = CANDIDATE_NOT_FOUND) {
  const candidate = await readCandidate(db, candidateId);
  if (!candidate) throw new Error(missing);
  return candidate;
}

/** The folder's pending candidates, newest first. */
export async function listFolderMemoryInbox(folderId: string): Promise<FolderMemoryCandidate[]> {
  const db = await getAppDb();
  return db.select<FolderMemoryCandidate & Record<string, unknown>>(
    `${CANDIDATE_SELECT} WHERE m.folder_id = $1 AND m.status = 'pending' ORDER BY m.created_at DESC, m.rowid DESC`,
    [folderId],
  );
}

/** The folder's default pack when it exists and is not archived. */
export async function getFolderMemoryPack(folderId: string): Promise<MemoryPack | null> {
  const db = await getAppDb();
  const [row] = await db.select<{ default_pack_id: string | null }>(
    'SELECT default_pack_id FROM chat_folders WHERE id = $1',
    [folderId],
  );
  if (!row?.default_pack_id) return null;
  const pack = await getMemoryPackById(row.default_pack_id);
  return pack && !pack.archived ? pack : null;
}

export interface ReconciledConversation {
  conversationId: string;
  briefId: string;
  state: WorkingBriefState;
  recentMessages: readonly CandidateMessage[];
}

/**
 * Proposes candidates to the conversation's folder when it learns; answers how many were stored.
 * A candidate the folder already has pending, or had from a chat, is not proposed again.
 */
export async function proposeFolderMemoryCandidates(reconciled: ReconciledConversation): Promise<number> {
  const db = await getAppDb();
  const [folder] = await db.select<{ id: string }>(
    `SELECT f.id FROM conversations c JOIN chat_folders f ON f.id = c.folder_id
     WHERE c.id = $1 AND f.learning_enabled = 1`,
    [reconciled.conversationId],
  );
  if (!folder) return 0;
  const candidates = gatherFolderCandidates(reconciled.state, reconciled.recentMessages);
  if (!candidates.length) return 0;
  const stored = await db.transaction(async (tx) => {
    let count = 0;
    for (const candidate of candidates) {
      const key = candidate.key ?? '';
      const known = await tx.select(
        `SELECT 1 FROM folder_memory_candidates
         WHERE folder_id = $1 AND kind = $2 AND COALESCE(key, '') = $3 AND value = $4
           AND (status = 'pending' OR source_conversation_id IS NOT NULL OR source_brief_id IS NOT NULL)
         LIMIT 1`,
        [folder.id, candidate.kind, key, candidate.value],
      );
      if (known.length) continue;
      await tx.execute(
        `INSERT INTO folder_memory_candidates (id, folder_id, source_conversation_id, source_brief_id, kind, key,
           value, status, source_excerpt, rationale, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, 'pending', $8, $9, ${SQL_NOW}, ${SQL_NOW})`,
        [
          createId(),
          folder.id,
          reconciled.conversationId,
          reconciled.briefId,
          candidate.kind,
          candidate.key,
          candidate.value,
          candidate.sourceExcerpt,
          candidate.rationale,
        ],
      );
      count += 1;
    }
    return count;
  });
  if (stored) window.dispatchEvent(new CustomEvent(FOLDER_INBOX_CHANGED_EVENT, { detail: folder.id }));
  return stored;
}

export interface AcceptedFolderCandidate {
  candidate: FolderMemoryCandidate;
  pack: MemoryPack | null;
}

const acceptChains = new Map<string, Promise<unknown>>();

/** Runs `work` after the folder's earlier accepts; the folder's key goes when its chain ends. */
function inFolderChain<T>(folderId: string, work: () => Promise<T>): Promise<T> {
  const next = (acceptChains.get(folderId) ?? Promise.resolve()).then(work);
  const tail = next.catch(() => undefined);
  acceptChains.set(folderId, tail);
  void tail.then(() => {
    if (acceptChains.get(folderId) === tail) acceptChains.delete(folderId);
  });
  return next;
}

async function mergeIntoFolderPack(candidate: FolderMemoryCandidate): Promise<MemoryPack> {
  const packId = await ensureFolderMemoryPackById(candidate.folder_id);
  const pack = await getMemoryPackById(packId);
  const base = folderPackBase(pack?.current_revision?.state ?? null, await getFolderName(candidate.folder_id));
  const state = withAcceptedCandidate(base, {
    kind: candidate.kind,
    key: candidate.key,
    value: candidate.value,
    sourceConversationTitle: candidate.source_conversation_title,
  });
  return writePackRevision(packId, state, {
    reason: 'folder-memory-candidate',
    briefId: candidate.source_brief_id,
    sourceConversationId: candidate.source_conversation_id,
  });
}

/**
 * Adds a pending candidate to the folder's pack as a new revision and marks it accepted; one that
 * is no longer pending comes back with the pack unchanged.
 */
export async function acceptFolderMemoryCandidate(candidateId: string): Promise<AcceptedFolderCandidate> {
  const db = await getAppDb();
  const first = await requireCandidate(db, candidateId);
  if (first.status !== 'pending') return { candidate: first, pack: await getFolderMemoryPack(first.folder_id) };
  return inFolderChain(first.folder_id, async () => {
    const candidate = await requireCandidate(db, candidateId);
    if (candidate.status !== 'pending') {
      return { candidate, pack: await getFolderMemoryPack(candidate.folder_id) };
    }
    const pack = await mergeIntoFolderPack(candidate);
    await db.execute(
      `UPDATE folder_memory_candidates SET status = 'accepted', updated_at = ${SQL_NOW} WHERE id = $1`,
      [candidateId],
    );
    return { candidate: await requireCandidate(db, candidateId, 'Failed to reload memory candidate.'), pack };
  });
}

/** Sets a pending candidate aside; it is not proposed again from a chat. */
export async function dismissFolderMemoryCandidate(candidateId: string): Promise<FolderMemoryCandidate> {
  const db = await getAppDb();
  await requireCandidate(db, candidateId);
  await db.execute(
    `UPDATE folder_memory_candidates SET status = 'dismissed', updated_at = ${SQL_NOW}
     WHERE id = $1 AND status = 'pending'`,
    [candidateId],
  );
  return requireCandidate(db, candidateId, 'Failed to reload memory candidate.');
}

export interface CandidateEdit {
  key: string | null;
  value: string;
  rationale?: string;
}

/** Replaces the candidate's key and value, and its rationale when one is given. */
export async function editFolderMemoryCandidate(candidateId: string, edit: CandidateEdit): Promise<FolderMemoryCandidate> {
  const value = edit.value.replace(/\s+/g, ' ').trim();
  if (!value) throw new Error('Memory suggestions need content.');
  const key = edit.key?.replace(/\s+/g, ' ').trim() || null;
  const db = await getAppDb();
  const { rowsAffected } = await db.execute(
    `UPDATE folder_memory_candidates SET key = $2, value = $3, rationale = COALESCE($4, rationale), updated_at = ${SQL_NOW}
     WHERE id = $1`,
    [candidateId, key, value, edit.rationale ?? null],
  );
  if (rowsAffected !== 1) throw new Error(CANDIDATE_NOT_FOUND);
  return requireCandidate(db, candidateId, 'Failed to reload memory candidate.');
}
