// Rows of `working_briefs`: one live brief per conversation.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { parseStoredJson } from '../data/stored-json';
import { SQL_NOW } from '../data/time';
import { isJsonRecord } from '../lib/json-record';
import { readStoredBriefState, type WorkingBriefState } from './brief-state';
import { withReason } from './turn-signals';

export interface LegacySeed {
  compaction_summary?: string;
  legacy_preferences?: string[];
}

export interface WorkingBrief {
  id: string;
  conversation_id: string;
  linked_pack_id: string | null;
  state: WorkingBriefState;
  dirty: boolean;
  dirty_reasons: string[];
  dirty_message_sequence: number;
  last_reconciled_message_sequence: number;
  last_saved_to_pack_message_sequence: number;
  legacy_seed: LegacySeed | null;
  created_at: string;
  updated_at: string;
}

interface BriefRow {
  id: string;
  conversation_id: string;
  linked_pack_id: string | null;
  state_json: string;
  dirty: number;
  dirty_reason_json: string;
  dirty_message_sequence: number;
  last_reconciled_message_sequence: number;
  last_saved_to_pack_message_sequence: number;
  legacy_seed_json: string | null;
  created_at: string;
  updated_at: string;
}

export function stringList(json: string | null): string[] {
  const value = parseStoredJson(json);
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

function legacySeedOf(json: string | null): LegacySeed | null {
  const value = parseStoredJson(json);
  return isJsonRecord(value) ? (value as LegacySeed) : null;
}

function briefOf(row: BriefRow): WorkingBrief {
  return {
    id: row.id,
    conversation_id: row.conversation_id,
    linked_pack_id: row.linked_pack_id,
    state: readStoredBriefState(row.state_json),
    dirty: row.dirty === 1,
    dirty_reasons: stringList(row.dirty_reason_json),
    dirty_message_sequence: row.dirty_message_sequence,
    last_reconciled_message_sequence: row.last_reconciled_message_sequence,
    last_saved_to_pack_message_sequence: row.last_saved_to_pack_message_sequence,
    legacy_seed: legacySeedOf(row.legacy_seed_json),
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

async function runner(db?: SqlRunner): Promise<SqlRunner> {
  return db ?? getAppDb();
}

async function readWhere(column: 'id' | 'conversation_id', value: string, db?: SqlRunner) {
  const rows = await (await runner(db)).select<BriefRow & Record<string, unknown>>(
    `SELECT * FROM working_briefs WHERE ${column} = $1`,
    [value],
  );
  return rows[0] ? briefOf(rows[0]) : null;
}

export function readConversationBrief(conversationId: string, db?: SqlRunner): Promise<WorkingBrief | null> {
  return readWhere('conversation_id', conversationId, db);
}

export async function readBrief(id: string, db?: SqlRunner): Promise<WorkingBrief> {
  const brief = await readWhere('id', id, db);
  if (!brief) throw new Error(`Working brief ${id} not found`);
  return brief;
}

/** The conversation's brief, made with an empty state and the seed when it has none. */
export async function ensureConversationBrief(
  conversationId: string,
  seed: LegacySeed | null,
): Promise<WorkingBrief> {
  const db = await getAppDb();
  await db.execute(
    `INSERT INTO working_briefs (id, conversation_id, legacy_seed_json, created_at, updated_at)
     VALUES ($1, $2, $3, ${SQL_NOW}, ${SQL_NOW}) ON CONFLICT (conversation_id) DO NOTHING`,
    [createId(), conversationId, seed ? JSON.stringify(seed) : null],
  );
  const brief = await readConversationBrief(conversationId, db);
  if (!brief) throw new Error('Failed to load saved working brief.');
  return brief;
}

/** Marks the brief dirty for `reason` up to `sequence`, in one statement against the stored row. */
export async function markBriefDirty(brief: WorkingBrief, reason: string, sequence: number): Promise<WorkingBrief> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    const current = await readBrief(brief.id, tx);
    await tx.execute(
      `UPDATE working_briefs SET dirty = 1, dirty_reason_json = $2,
         dirty_message_sequence = MAX(dirty_message_sequence, $3), updated_at = ${SQL_NOW}
       WHERE id = $1`,
      [brief.id, JSON.stringify(withReason(current.dirty_reasons, reason)), sequence],
    );
  });
  const updated = await readWhere('id', brief.id, db);
  if (!updated) throw new Error(`Failed to reload working brief ${brief.id}`);
  return updated;
}

export interface ReconciledState {
  state: WorkingBriefState;
  /** The highest sequence the reconcile saw. */
  throughSequence: number;
  /** The last reconciled sequence the reconcile started from. */
  fromSequence: number;
}

/**
 * Stores a reconcile's state unless another reconcile stored one since it started (answers
 * false then). A message marked after the reconcile read its turns keeps the brief dirty.
 */
export async function storeReconciledState(
  tx: SqlRunner,
  briefId: string,
  result: ReconciledState,
): Promise<boolean> {
  const { rowsAffected } = await tx.execute(
    `UPDATE working_briefs SET state_json = $2,
       dirty = CASE WHEN dirty_message_sequence > $3 THEN 1 ELSE 0 END,
       dirty_reason_json = CASE WHEN dirty_message_sequence > $3 THEN dirty_reason_json ELSE '[]' END,
       dirty_message_sequence = MAX(dirty_message_sequence, $3),
       last_reconciled_message_sequence = $3, legacy_seed_json = NULL, updated_at = ${SQL_NOW}
     WHERE id = $1 AND last_reconciled_message_sequence = $4`,
    [briefId, JSON.stringify(result.state), result.throughSequence, result.fromSequence],
  );
  return rowsAffected === 1;
}
