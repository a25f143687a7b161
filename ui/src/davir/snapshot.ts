// Getting Davir's snapshot: the stored one while it is fresh, else facts, the deterministic
// briefing and the model pass. One refresh runs at a time; a second caller shares it.
import type { SqlRunner } from '../data/sql-session';
import { emit } from '../lib/backend';
import type { ProviderConfig } from '../models/providers/provider-types';
import type { ModelTaskDeps, TaskModel } from '../models/tasks/task-deps';
import { PULSE_ASSIGNMENT } from '../model-assignments';
import { getPulseEnabledPreference, getPulseModelAvailability } from './availability';
import { buildBriefing } from './briefing';
import { gatherFacts } from './facts';
import { runModelPass } from './model-pass';
import type { PulseRange, PulseSnapshot } from './snapshot-types';
import { listActions, newestSnapshot, storeSnapshot, trackItemStates } from './store';
import { davirDb } from './tables';
import { applyUserActions, type UnfiledChat } from './user-actions';

export const SNAPSHOT_EVENT = 'pulse:snapshot-updated';
export const DAVIR_OFF_TEXT = 'Davir is off. Turn it on in General settings.';
export const NO_DAVIR_MODEL_TEXT = 'Choose a Davir model in General settings before refreshing Davir.';
const FRESH_MS = 10 * 60_000;

export interface SnapshotRequest {
  range?: PulseRange;
  workspacePath?: string | null;
  providers: readonly ProviderConfig[];
  forceRefresh?: boolean;
}

export interface DavirServices {
  modelDeps: ModelTaskDeps;
  now(): Date;
}

async function unfiledChats(db: SqlRunner): Promise<UnfiledChat[]> {
  const rows = await db.select<{ id: string; updated_at: string }>(
    `SELECT c.id, c.updated_at FROM conversations c WHERE c.folder_id IS NULL
       AND EXISTS (SELECT 1 FROM messages m WHERE m.conversation_id = c.id)
       AND c.id NOT IN (SELECT json_extract(d.result_json, '$.conversation_id') FROM scheduled_job_dispatches d
         WHERE d.resource_kind = 'pulse' AND d.resource_id = 'refresh' AND json_valid(d.result_json)
           AND json_extract(d.result_json, '$.conversation_id') IS NOT NULL)`,
  );
  return rows.map((row) => ({ id: row.id, updatedAt: row.updated_at }));
}

/** The snapshot as the user sees it now. */
export async function withUserActions(db: SqlRunner, snapshot: PulseSnapshot, now: Date): Promise<PulseSnapshot> {
  const [actions, unfiled] = await Promise.all([listActions(db), unfiledChats(db)]);
  return applyUserActions(snapshot, actions, unfiled, now);
}

/**
 * Whether a stored snapshot answers a request without a refresh: one of the asked range made less
 * than 10 minutes ago (a snapshot of another range tells nothing of this one).
 */
export function isFreshFor(stored: PulseSnapshot | null, range: PulseRange, now: Date): stored is PulseSnapshot {
  return stored?.range === range && now.getTime() - Date.parse(stored.generatedAt) < FRESH_MS;
}

async function refresh(request: SnapshotRequest, model: TaskModel, services: DavirServices): Promise<PulseSnapshot> {
  const db = await davirDb();
  const range = request.range ?? 'since_last_check';
  const previous = await newestSnapshot(db);
  const now = services.now();
  const facts = await gatherFacts(db, request.providers, request.workspacePath ?? null);
  const briefing = buildBriefing(facts, range, now);
  const snapshot = await runModelPass(briefing, facts, model, services.modelDeps);
  // Without the model the previous wording stands, but only for the range it was made for.
  if (!snapshot.model.used && previous?.range === range) return withUserActions(db, previous, now);
  const tracked = { ...snapshot, cards: await trackItemStates(db, snapshot.cards, snapshot.generatedAt) };
  await storeSnapshot(db, tracked);
  void emit(SNAPSHOT_EVENT, { snapshot: tracked }).catch(() => undefined);
  return withUserActions(db, tracked, now);
}

let running: Promise<PulseSnapshot> | null = null;

export async function getPulseSnapshot(request: SnapshotRequest, services: DavirServices): Promise<PulseSnapshot> {
  const providers = request.providers.filter((provider) => !provider.hidden);
  if (!(await getPulseEnabledPreference())) throw new Error(DAVIR_OFF_TEXT);
  const availability = await getPulseModelAvailability(providers);
  if (!availability.available || !availability.provider || !availability.selection) throw new Error(NO_DAVIR_MODEL_TEXT);
  if (running) return running;
  const db = await davirDb();
  if (!request.forceRefresh) {
    const stored = await newestSnapshot(db);
    const now = services.now();
    if (isFreshFor(stored, request.range ?? 'since_last_check', now)) return withUserActions(db, stored, now);
  }
  if (running) return running;
  const model: TaskModel = {
    providerConfig: availability.provider,
    model: availability.selection.model,
    assignmentId: PULSE_ASSIGNMENT,
    assignmentSource: 'assignment',
    assignmentConfigured: true,
  };
  running = refresh({ ...request, providers }, model, services).finally(() => {
    running = null;
  });
  return running;
}
