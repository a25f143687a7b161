// The saved document of Mission Control (one row of `mission_control_state`), how it is read
// back after a restart, and the debounced save.
import type { SqlRunner } from '../data/sql-session';
import type { MissionStore } from './mission-store';
import type { Mission, MissionControlState } from './types';

export const SAVED_STATE_ID = 'current';
export const SCHEMA_VERSION = 1;
export const SAVE_DELAY_MS = 400;
export const STOPPED_BY_RESTART = 'Stopped when the app restarted';

export interface SavedDocument extends MissionControlState {
  schemaVersion: number;
}

export function toSavedDocument(state: MissionControlState): SavedDocument {
  return { schemaVersion: SCHEMA_VERSION, ...state };
}

/** Thrown for a stored document that cannot be read; the stored row stays as it is. */
export class CorruptSavedState extends Error {}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function isMission(value: unknown): value is Mission {
  return (
    isObject(value) &&
    typeof value.id === 'string' &&
    typeof value.sourceConversationId === 'string' &&
    Array.isArray(value.cards) &&
    Array.isArray(value.decisions) &&
    Array.isArray(value.runLog)
  );
}

/** A mission as it comes back: unfinished helpers stopped, approvals dropped. */
function restoredMission(mission: Mission): Mission {
  let stopped = false;
  const cards = mission.cards.map((card) => {
    if (card.status !== 'running' && card.status !== 'waiting_on_approval') return card;
    stopped = true;
    return {
      ...card,
      status: 'failed' as const,
      column: 'blocked' as const,
      nextAction: STOPPED_BY_RESTART,
      evidence: card.evidence.includes(STOPPED_BY_RESTART)
        ? card.evidence
        : [...card.evidence, STOPPED_BY_RESTART],
    };
  });
  const decisions = mission.decisions.map((decision) =>
    decision.status === 'pending' ? { ...decision, status: 'rejected' as const } : decision,
  );
  return {
    ...mission,
    cards,
    decisions,
    status: stopped ? 'blocked' : mission.status,
    approvalMode: 'ask',
    allHelperApprovalRule: null,
    helperApprovalRules: {},
    runLog: stopped ? [STOPPED_BY_RESTART, ...mission.runLog] : mission.runLog,
  };
}

/**
 * The state a stored document restores, or null for a document of another schema version.
 * Throws `CorruptSavedState` for text that is not such a document.
 */
export function restoreSavedDocument(text: string): MissionControlState | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new CorruptSavedState('The saved missions are not valid JSON.');
  }
  if (!isObject(parsed)) throw new CorruptSavedState('The saved missions are not a JSON object.');
  if (parsed.schemaVersion !== SCHEMA_VERSION) return null;
  const { runs, activeByConversation } = parsed;
  if (!Array.isArray(runs) || !runs.every(isMission) || !isObject(activeByConversation)) {
    throw new CorruptSavedState('The saved missions do not have the expected fields.');
  }
  const missions = runs.map(restoredMission);
  const ids = new Set(missions.map((mission) => mission.id));
  const active: Record<string, string> = {};
  for (const [conversationId, missionId] of Object.entries(activeByConversation)) {
    if (typeof missionId === 'string' && ids.has(missionId)) active[conversationId] = missionId;
  }
  return { runs: missions, activeByConversation: active };
}

export async function readSavedState(db: SqlRunner): Promise<string | null> {
  const rows = await db.select<{ state_json: string }>(
    'SELECT state_json FROM mission_control_state WHERE id = $1',
    [SAVED_STATE_ID],
  );
  return rows[0]?.state_json ?? null;
}

export async function writeSavedState(db: SqlRunner, state: MissionControlState): Promise<void> {
  await db.execute(
    `INSERT INTO mission_control_state (id, state_json, updated_at) VALUES ($1, $2, $3)
     ON CONFLICT (id) DO UPDATE SET state_json = excluded.state_json, updated_at = excluded.updated_at`,
    [SAVED_STATE_ID, JSON.stringify(toSavedDocument(state)), new Date().toISOString()],
  );
}

/** Shown on the board when the saved document could not be read. */
export function unreadableNotice(keptAs: string, reason: string): string {
  return `The saved missions could not be read: ${reason} They were kept as "${keptAs}" and nothing was overwritten; new missions are saved from now on.`;
}

/**
 * Restores the saved missions into `store`. A document that cannot be read is kept under a row
 * of its own before anything is saved again; answers the notice telling so, else null.
 */
export async function restoreMissions(db: SqlRunner, store: MissionStore): Promise<string | null> {
  const text = await readSavedState(db);
  if (text === null) return null;
  try {
    const state = restoreSavedDocument(text);
    if (state) store.replace(state);
    return null;
  } catch (error) {
    if (!(error instanceof CorruptSavedState)) throw error;
    const now = new Date().toISOString();
    const keptAs = `unreadable-${now}`;
    await db.execute(
      'INSERT INTO mission_control_state (id, state_json, updated_at) VALUES ($1, $2, $3)',
      [keptAs, text, now],
    );
    return unreadableNotice(keptAs, error.message);
  }
}

/** Calls `save` once `delayMs` after the latest `schedule`; a newer call restarts the delay. */
export function debounced(save: () => void, delayMs = SAVE_DELAY_MS): { schedule(): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        save();
      }, delayMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
