// Rows of `playbook_revisions`: a snapshot written before every accepted refinement and every
// rollback, and the rollback itself.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import { getPlaybook } from './playbook-records';
import { playbookSnapshot, readPlaybookSnapshot, type PlaybookSnapshot } from './playbook-snapshot';
import type { Playbook } from './playbook-types';

export type RevisionReason = 'refinement_accept' | 'rollback';

export interface PlaybookRevision {
  id: string;
  playbookId: string;
  revisionNumber: number;
  snapshot: PlaybookSnapshot;
  reason: RevisionReason;
  sourceCandidateId: string | null;
  createdAt: string;
}

export const REVISION_NOT_FOUND = 'The selected playbook revision could not be loaded.';
export const REVISION_PLAYBOOK_GONE = 'The playbook for this revision could not be loaded.';

interface RevisionRow {
  id: string;
  playbook_id: string;
  revision_number: number;
  snapshot_json: string;
  reason: RevisionReason;
  source_candidate_id: string | null;
  created_at: string;
}

function revisionOf(row: RevisionRow): PlaybookRevision {
  let stored: unknown = null;
  try {
    stored = JSON.parse(row.snapshot_json);
  } catch {
    // an unreadable snapshot fails as one that is not an object
  }
  return {
    id: row.id,
    playbookId: row.playbook_id,
    revisionNumber: Number(row.revision_number),
    snapshot: readPlaybookSnapshot(stored),
    reason: row.reason,
    sourceCandidateId: row.source_candidate_id,
    createdAt: row.created_at,
  };
}

/** The playbook's revisions, newest number first. */
export async function listPlaybookRevisions(playbookId: string): Promise<PlaybookRevision[]> {
  const db = await getAppDb();
  const rows = await db.select<RevisionRow & Record<string, unknown>>(
    'SELECT * FROM playbook_revisions WHERE playbook_id = $1 ORDER BY revision_number DESC',
    [playbookId],
  );
  return rows.map(revisionOf);
}

/** Snapshots the playbook as its next revision (highest number + 1). */
export async function writePlaybookRevision(
  tx: SqlRunner,
  playbook: Playbook,
  reason: RevisionReason,
  sourceCandidateId: string | null,
): Promise<void> {
  await tx.execute(
    `INSERT INTO playbook_revisions (id, playbook_id, revision_number, snapshot_json, reason,
       source_candidate_id, created_at)
     VALUES ($1, $2, (SELECT COALESCE(MAX(revision_number), 0) + 1 FROM playbook_revisions
       WHERE playbook_id = $2), $3, $4, $5, ${SQL_NOW})`,
    [createId(), playbook.id, JSON.stringify(playbookSnapshot(playbook)), reason, sourceCandidateId],
  );
}

const flag = (value: boolean) => (value ? 1 : 0);

/** Writes content, provider, model and flags of a snapshot onto the playbook. */
export async function writeSnapshotOnto(
  tx: SqlRunner,
  playbookId: string,
  snapshot: PlaybookSnapshot,
): Promise<void> {
  const override = snapshot.providerId && snapshot.model;
  await tx.execute(
    `UPDATE playbooks SET name = $2, description = $3, scope_type = $4, workspace_path = $5,
       manifest_json = $6, body_markdown = $7, source_conversation_id = $8, source_session_id = $9,
       provider_id = $10, model = $11, auto_refine_enabled = $12, data_protection_enabled = $13,
       data_protection_tool_outputs_enabled = $14, updated_at = ${SQL_NOW}
     WHERE id = $1`,
    [
      playbookId,
      snapshot.name,
      snapshot.description,
      snapshot.scopeType,
      snapshot.workspacePath,
      JSON.stringify(snapshot.manifest),
      snapshot.bodyMarkdown,
      snapshot.sourceConversationId,
      snapshot.sourceSessionId,
      override ? snapshot.providerId : null,
      override ? snapshot.model : null,
      flag(snapshot.autoRefineEnabled),
      flag(snapshot.dataProtectionEnabled),
      flag(snapshot.dataProtectionToolOutputsEnabled),
    ],
  );
}

/** Every pending refinement of the playbook no longer fits it. */
export async function markPendingCandidatesStale(
  tx: SqlRunner,
  playbookId: string,
  exceptId: string | null = null,
): Promise<void> {
  await tx.execute(
    `UPDATE playbook_refinement_candidates SET status = 'stale', updated_at = ${SQL_NOW}
     WHERE playbook_id = $1 AND status = 'pending' AND id IS NOT $2`,
    [playbookId, exceptId],
  );
}

/** Rolls the playbook back to a revision, after snapshotting its current state. */
export async function restorePlaybookRevision(revisionId: string): Promise<Playbook> {
  const db = await getAppDb();
  const [row] = await db.select<RevisionRow & Record<string, unknown>>(
    'SELECT * FROM playbook_revisions WHERE id = $1',
    [revisionId],
  );
  if (!row) throw new Error(REVISION_NOT_FOUND);
  const revision = revisionOf(row);
  const playbook = await getPlaybook(revision.playbookId);
  if (!playbook) throw new Error(REVISION_PLAYBOOK_GONE);
  await db.transaction(async (tx) => {
    await writePlaybookRevision(tx, playbook, 'rollback', null);
    await writeSnapshotOnto(tx, playbook.id, revision.snapshot);
    await markPendingCandidatesStale(tx, playbook.id);
  });
  const restored = await getPlaybook(playbook.id);
  if (!restored) throw new Error(REVISION_PLAYBOOK_GONE);
  return restored;
}
