// Rows of `scheduled_job_dispatches`: one run of a task, from queued to finished.
import { getAppDb } from '../data/app-db';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import { emit } from '../lib/backend';
import type { DispatchStatus, ScheduledJobDispatch } from './task-types';
import { jobFilterSql, whereSql, type JobFilter } from './job-filter';

export const DISPATCH_READY_EVENT = 'scheduled-jobs:dispatch-ready';
/** A running claim older than this is taken as cut off. */
export const STALE_CLAIM_MS = 900_000;

export interface NewDispatch {
  id?: string;
  jobId: string;
  label: string;
  jobKind: string;
  resourceKind?: string | null;
  resourceId?: string | null;
  payload?: unknown;
  result?: unknown;
  originKind?: string;
  triggerKind?: string | null;
  triggerEvent?: unknown;
  summary?: string | null;
  scheduledFor: string;
  status?: DispatchStatus;
  attemptCount?: number;
  claimedAt?: string | null;
  completedAt?: string | null;
  error?: string | null;
}

const json = (value: unknown) => (value === undefined || value === null ? null : JSON.stringify(value));

export async function createScheduledJobDispatch(input: NewDispatch): Promise<ScheduledJobDispatch> {
  const db = await getAppDb();
  const id = input.id ?? crypto.randomUUID();
  await db.execute(
    `INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind, resource_id,
       payload_json, result_json, origin_kind, trigger_kind, trigger_event_json, summary,
       scheduled_for, status, attempt_count, claimed_at, completed_at, error, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18,
       ${SQL_NOW}, ${SQL_NOW})`,
    [
      id,
      input.jobId,
      input.label,
      input.jobKind,
      input.resourceKind ?? null,
      input.resourceId ?? null,
      JSON.stringify(input.payload ?? {}),
      json(input.result),
      input.originKind ?? 'scheduled',
      input.triggerKind ?? null,
      json(input.triggerEvent),
      input.summary ?? null,
      input.scheduledFor,
      input.status ?? 'pending',
      input.attemptCount ?? 0,
      input.claimedAt ?? null,
      input.completedAt ?? null,
      input.error ?? null,
    ],
  );
  const stored = await getScheduledJobDispatch(id);
  if (!stored) throw new Error('Failed to load scheduled dispatch.');
  return stored;
}

/** Tells every runner (this window's included) that a dispatch waits. */
export async function emitScheduledJobDispatchReady(dispatchId: string): Promise<void> {
  await emit(DISPATCH_READY_EVENT, { dispatchId });
}

export async function getScheduledJobDispatch(id: string): Promise<ScheduledJobDispatch | null> {
  const db = await getAppDb();
  const [row] = await db.select<ScheduledJobDispatch>(
    'SELECT * FROM scheduled_job_dispatches WHERE id = $1',
    [id],
  );
  return row ?? null;
}

export async function listRunnableScheduledJobDispatches(
  now = new Date(),
): Promise<ScheduledJobDispatch[]> {
  const db = await getAppDb();
  return db.select<ScheduledJobDispatch>(
    `SELECT * FROM scheduled_job_dispatches WHERE status = 'pending' AND scheduled_for <= $1
     ORDER BY scheduled_for ASC, created_at ASC`,
    [now.toISOString()],
  );
}

export async function listRecentScheduledJobDispatches(
  filter: JobFilter & { jobId?: string; limit?: number } = {},
): Promise<ScheduledJobDispatch[]> {
  const db = await getAppDb();
  const { conditions, values } = jobFilterSql(filter);
  if (filter.jobId !== undefined) {
    values.push(filter.jobId);
    conditions.push(`job_id = $${values.length}`);
  }
  values.push(filter.limit ?? 100);
  return db.select<ScheduledJobDispatch>(
    `SELECT * FROM scheduled_job_dispatches ${whereSql(conditions)}
     ORDER BY COALESCE(completed_at, claimed_at, scheduled_for) DESC, created_at DESC
     LIMIT $${values.length}`,
    values,
  );
}

/** Takes a pending dispatch for this runner; false when another claim won or it is not pending. */
export async function claimScheduledJobDispatch(id: string): Promise<boolean> {
  const db = await getAppDb();
  const result = await db.execute(
    `UPDATE scheduled_job_dispatches SET status = 'running', claimed_at = ${SQL_NOW},
       attempt_count = attempt_count + 1, updated_at = ${SQL_NOW}
     WHERE id = $1 AND status = 'pending'`,
    [id],
  );
  return result.rowsAffected === 1;
}

/** Ends a dispatch with `status`; a given `result` is stored with it, else the stored one stays. */
export async function completeScheduledJobDispatch(input: {
  id: string;
  status: DispatchStatus;
  error: string | null;
  completedAt?: string;
  result?: unknown;
}): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE scheduled_job_dispatches SET status = $2, error = $3,
       completed_at = COALESCE($4, ${SQL_NOW}), result_json = COALESCE($5, result_json),
       updated_at = ${SQL_NOW} WHERE id = $1`,
    [input.id, input.status, input.error, input.completedAt ?? null, json(input.result)],
  );
}

/** Puts running dispatches claimed at or before the cut-off back to pending; answers how many. */
export async function recoverStaleScheduledJobDispatches(
  cutoff = new Date(Date.now() - STALE_CLAIM_MS),
): Promise<number> {
  const db = await getAppDb();
  const result = await db.execute(
    `UPDATE scheduled_job_dispatches SET status = 'pending', claimed_at = NULL,
       updated_at = ${SQL_NOW}
     WHERE status = 'running' AND claimed_at IS NOT NULL AND claimed_at <= $1`,
    [cutoff.toISOString()],
  );
  return result.rowsAffected;
}

const CANCEL_SET = `status = 'cancelled', error = COALESCE($2, error),
  completed_at = COALESCE(completed_at, ${SQL_NOW}), updated_at = ${SQL_NOW}`;

export async function cancelScheduledJobDispatch(id: string, reason: string | null): Promise<boolean> {
  const db = await getAppDb();
  const result = await db.execute(
    `UPDATE scheduled_job_dispatches SET ${CANCEL_SET} WHERE id = $1 AND status = 'pending'`,
    [id, reason],
  );
  return result.rowsAffected === 1;
}

export async function cancelPendingScheduledJobDispatchesForJob(
  jobId: string,
  reason: string | null,
  runner?: SqlRunner,
): Promise<number> {
  const db = runner ?? (await getAppDb());
  const result = await db.execute(
    `UPDATE scheduled_job_dispatches SET ${CANCEL_SET} WHERE job_id = $1 AND status = 'pending'`,
    [jobId, reason],
  );
  return result.rowsAffected;
}
