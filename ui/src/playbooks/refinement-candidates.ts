// Rows of `playbook_refinement_candidates`: proposals from Auto Refine runs, accepted into the
// playbook (after a revision) or dismissed.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import { SQL_NOW } from '../data/time';
import { parseObject } from '../tasks';
import { getPlaybook } from './playbook-records';
import {
  markPendingCandidatesStale,
  writePlaybookRevision,
  writeSnapshotOnto,
} from './playbook-revisions';
import {
  playbookSignature,
  playbookSnapshot,
  readPlaybookDraft,
  type PlaybookDraftContent,
} from './playbook-snapshot';
import type { Playbook } from './playbook-types';
import { readReflection, type ChangedSection, type RefinementProposal, type Reflection } from './refinement';

export type CandidateStatus = 'pending' | 'accepted' | 'dismissed' | 'stale';

/** Where a refinement came from: the run it learned from. */
export interface RefinementSource {
  originKind: 'local' | 'bot';
  sourceConversationId: string | null;
  sourceSessionId: string | null;
  sourceUserMessageId: string | null;
  sourceAssistantMessageId: string | null;
  workspacePath: string | null;
  providerId: string | null;
  providerName: string | null;
  model: string | null;
  /** Redacted. */
  inputValues: Record<string, string>;
  basePlaybookSignature: string;
  basePlaybookUpdatedAt: string;
}

export interface RefinementCandidate extends RefinementSource {
  id: string;
  playbookId: string;
  status: CandidateStatus;
  reflection: Reflection;
  draft: PlaybookDraftContent | null;
  changedSections: ChangedSection[];
  changeSummary: string;
  createdAt: string;
  updatedAt: string;
  reviewedAt: string | null;
}

export const CANDIDATE_NOT_FOUND = 'The saved refinement could not be found.';
export const CANDIDATE_NOT_PENDING = 'This refinement is no longer pending.';
export const CANDIDATE_PLAYBOOK_GONE = 'The playbook for this refinement could not be loaded.';
export const CANDIDATE_STALE =
  'This refinement was based on an older version of the playbook. Run it again to generate a fresh refinement.';

type CandidateRow = Record<string, unknown> & {
  id: string;
  playbook_id: string;
  status: CandidateStatus;
  origin_kind: 'local' | 'bot';
  created_at: string;
  updated_at: string;
  reviewed_at: string | null;
};

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

function parseList(text: unknown): unknown[] {
  try {
    const value: unknown = JSON.parse(String(text));
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

function candidateOf(row: CandidateRow): RefinementCandidate {
  const inputs = parseObject(textOrNull(row.input_values_json));
  return {
    id: row.id,
    playbookId: row.playbook_id,
    status: row.status,
    originKind: row.origin_kind,
    sourceConversationId: textOrNull(row.source_conversation_id),
    sourceSessionId: textOrNull(row.source_session_id),
    sourceUserMessageId: textOrNull(row.source_user_message_id),
    sourceAssistantMessageId: textOrNull(row.source_assistant_message_id),
    workspacePath: textOrNull(row.workspace_path),
    providerId: textOrNull(row.provider_id),
    providerName: textOrNull(row.provider_name),
    model: textOrNull(row.model),
    inputValues: Object.fromEntries(
      Object.entries(inputs).filter((entry): entry is [string, string] => typeof entry[1] === 'string'),
    ),
    reflection: readReflection(parseObject(textOrNull(row.reflection_json))),
    draft: readPlaybookDraft(parseObject(textOrNull(row.candidate_draft_json))),
    changedSections: parseList(row.changed_sections_json) as ChangedSection[],
    changeSummary: String(row.change_summary ?? ''),
    basePlaybookSignature: String(row.base_playbook_signature ?? ''),
    basePlaybookUpdatedAt: String(row.base_playbook_updated_at ?? ''),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    reviewedAt: row.reviewed_at,
  };
}

export async function getRefinementCandidate(id: string): Promise<RefinementCandidate | null> {
  const db = await getAppDb();
  const rows = await db.select<CandidateRow>('SELECT * FROM playbook_refinement_candidates WHERE id = $1', [id]);
  return rows[0] ? candidateOf(rows[0]) : null;
}

/** Pending candidates, newest first: of a playbook, of a conversation, or all. */
export async function listPendingCandidates(
  filter: { playbookId?: string; conversationId?: string } = {},
): Promise<RefinementCandidate[]> {
  const db = await getAppDb();
  const rows = await db.select<CandidateRow>(
    `SELECT * FROM playbook_refinement_candidates
     WHERE status = 'pending' AND ($1 IS NULL OR playbook_id = $1)
       AND ($2 IS NULL OR source_conversation_id = $2)
     ORDER BY created_at DESC`,
    [filter.playbookId ?? null, filter.conversationId ?? null],
  );
  return rows.map(candidateOf);
}

/** Stores a proposal as a `pending` candidate of the playbook that ran. */
export async function insertRefinementCandidate(
  playbookId: string,
  proposal: RefinementProposal,
  source: RefinementSource,
): Promise<RefinementCandidate> {
  const db = await getAppDb();
  const id = createId();
  await db.execute(
    `INSERT INTO playbook_refinement_candidates (id, playbook_id, status, origin_kind,
       source_conversation_id, source_session_id, source_user_message_id,
       source_assistant_message_id, workspace_path, provider_id, provider_name, model,
       input_values_json, reflection_json, candidate_draft_json, changed_sections_json,
       change_summary, base_playbook_signature, base_playbook_updated_at, created_at, updated_at)
     VALUES ($1, $2, 'pending', $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16,
       $17, $18, ${SQL_NOW}, ${SQL_NOW})`,
    [
      id,
      playbookId,
      source.originKind,
      source.sourceConversationId,
      source.sourceSessionId,
      source.sourceUserMessageId,
      source.sourceAssistantMessageId,
      source.workspacePath,
      source.providerId,
      source.providerName,
      source.model,
      JSON.stringify(source.inputValues),
      JSON.stringify(proposal.reflection),
      JSON.stringify(proposal.draft),
      JSON.stringify(proposal.changedSections),
      proposal.changeSummary,
      source.basePlaybookSignature,
      source.basePlaybookUpdatedAt,
    ],
  );
  const stored = await getRefinementCandidate(id);
  if (!stored) throw new Error(CANDIDATE_NOT_FOUND);
  return stored;
}

async function setStatus(id: string, status: CandidateStatus): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE playbook_refinement_candidates SET status = $2, updated_at = ${SQL_NOW}, reviewed_at = ${SQL_NOW}
     WHERE id = $1`,
    [id, status],
  );
}

/**
 * Applies a pending candidate: in one transaction a revision of the current playbook, the
 * candidate's description, manifest and body, and the playbook's other pending candidates stale.
 */
export async function acceptPlaybookRefinementCandidate(id: string): Promise<Playbook> {
  const candidate = await getRefinementCandidate(id);
  if (!candidate) throw new Error(CANDIDATE_NOT_FOUND);
  if (candidate.status !== 'pending') throw new Error(CANDIDATE_NOT_PENDING);
  const playbook = await getPlaybook(candidate.playbookId);
  if (!playbook || !candidate.draft) throw new Error(CANDIDATE_PLAYBOOK_GONE);
  const current = playbookSnapshot(playbook);
  if (playbookSignature(current) !== candidate.basePlaybookSignature) {
    await setStatus(id, 'stale');
    throw new Error(CANDIDATE_STALE);
  }
  const { description, manifest, bodyMarkdown } = candidate.draft;
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await writePlaybookRevision(tx, playbook, 'refinement_accept', id);
    await writeSnapshotOnto(tx, playbook.id, { ...current, description, manifest, bodyMarkdown });
    await tx.execute(
      `UPDATE playbook_refinement_candidates SET status = 'accepted', updated_at = ${SQL_NOW},
         reviewed_at = ${SQL_NOW} WHERE id = $1`,
      [id],
    );
    await markPendingCandidatesStale(tx, playbook.id, id);
  });
  const accepted = await getPlaybook(playbook.id);
  if (!accepted) throw new Error(CANDIDATE_PLAYBOOK_GONE);
  return accepted;
}

/** A pending candidate becomes `dismissed`; any other is answered as it is. */
export async function dismissPlaybookRefinementCandidate(id: string): Promise<RefinementCandidate> {
  const candidate = await getRefinementCandidate(id);
  if (!candidate) throw new Error(CANDIDATE_NOT_FOUND);
  if (candidate.status !== 'pending') return candidate;
  await setStatus(id, 'dismissed');
  return (await getRefinementCandidate(id)) ?? candidate;
}
