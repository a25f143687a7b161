// Rows of `memory_reconciler_jobs`: at most one open job per brief, claimed by priority.
import { getAppDb } from '../data/app-db';
import { createId } from '../data/ids';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import { withReason } from './turn-signals';
import { stringList } from './working-briefs';

export interface ReconcilerJob {
  id: string;
  brief_id: string;
  status: 'pending' | 'running' | 'completed' | 'failed' | 'cancelled';
  priority: number;
  reasons: string[];
  available_at: string;
  requested_at: string;
  attempt_count: number;
  error: string | null;
}

interface JobRow extends Record<string, unknown> {
  id: string;
  brief_id: string;
  status: ReconcilerJob['status'];
  priority: number;
  reason_json: string;
  available_at: string;
  requested_at: string;
  attempt_count: number;
  error: string | null;
}

const jobOf = (row: JobRow): ReconcilerJob => ({
  id: row.id,
  brief_id: row.brief_id,
  status: row.status,
  priority: row.priority,
  reasons: stringList(row.reason_json),
  available_at: row.available_at,
  requested_at: row.requested_at,
  attempt_count: row.attempt_count,
  error: row.error,
});

const JOB_COLUMNS =
  'id, brief_id, status, priority, reason_json, available_at, requested_at, attempt_count, error';

export interface JobRequest {
  priority: number;
  reason: string;
  /** When the job may run; now when absent. */
  availableAt?: Date;
}

async function openJob(tx: SqlRunner, briefId: string): Promise<JobRow | undefined> {
  const rows = await tx.select<JobRow>(
    `SELECT ${JOB_COLUMNS} FROM memory_reconciler_jobs
     WHERE brief_id = $1 AND status IN ('pending', 'running')
     ORDER BY priority DESC, requested_at ASC LIMIT 1`,
    [briefId],
  );
  return rows[0];
}

/** Raises the brief's open job to the request, or adds a pending one; inside `tx`. */
export async function enqueueReconcileIn(
  tx: SqlRunner,
  briefId: string,
  request: JobRequest,
): Promise<ReconcilerJob> {
  const availableAt = (request.availableAt ?? new Date()).toISOString();
  const open = await openJob(tx, briefId);
  if (open) {
    await tx.execute(
      `UPDATE memory_reconciler_jobs SET priority = MAX(priority, $2), reason_json = $3,
         available_at = MIN(available_at, $4), requested_at = ${SQL_NOW}, updated_at = ${SQL_NOW}
       WHERE id = $1`,
      [open.id, request.priority, JSON.stringify(withReason(stringList(open.reason_json), request.reason)), availableAt],
    );
  } else {
    await tx.execute(
      `INSERT INTO memory_reconciler_jobs
         (id, brief_id, status, priority, reason_json, available_at, requested_at, created_at, updated_at)
       VALUES ($1, $2, 'pending', $3, $4, $5, ${SQL_NOW}, ${SQL_NOW}, ${SQL_NOW})`,
      [createId(), briefId, request.priority, JSON.stringify([request.reason]), availableAt],
    );
  }
  const job = await openJob(tx, briefId);
  if (!job) throw new Error(open ? 'Failed to reload open reconciler job.' : 'Failed to load created reconciler job.');
  return jobOf(job);
}

export async function enqueueReconcile(briefId: string, request: JobRequest): Promise<ReconcilerJob> {
  const db = await getAppDb();
  return db.transaction((tx) => enqueueReconcileIn(tx, briefId, request));
}

/** The most urgent due pending job, now running; null when none is due. */
export async function claimNextReconcileJob(now = new Date()): Promise<ReconcilerJob | null> {
  const db = await getAppDb();
  return db.transaction(async (tx) => {
    const [due] = await tx.select<JobRow>(
      `SELECT ${JOB_COLUMNS} FROM memory_reconciler_jobs
       WHERE status = 'pending' AND available_at <= $1
       ORDER BY priority DESC, available_at ASC, requested_at ASC LIMIT 1`,
      [now.toISOString()],
    );
    if (!due) return null;
    const { rowsAffected } = await tx.execute(
      `UPDATE memory_reconciler_jobs SET status = 'running', started_at = ${SQL_NOW},
         attempt_count = attempt_count + 1, updated_at = ${SQL_NOW}
       WHERE id = $1 AND status = 'pending'`,
      [due.id],
    );
    if (rowsAffected !== 1) return null;
    return jobOf({ ...due, status: 'running', attempt_count: due.attempt_count + 1 });
  });
}

export async function completeReconcileJobIn(tx: SqlRunner, jobId: string): Promise<void> {
  await tx.execute(
    `UPDATE memory_reconciler_jobs SET status = 'completed', completed_at = ${SQL_NOW}, error = NULL,
       updated_at = ${SQL_NOW} WHERE id = $1`,
    [jobId],
  );
}

export async function completeReconcileJob(jobId: string): Promise<void> {
  await completeReconcileJobIn(await getAppDb(), jobId);
}

export async function failReconcileJob(jobId: string, error: string): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE memory_reconciler_jobs SET status = 'failed', completed_at = ${SQL_NOW}, error = $2,
       updated_at = ${SQL_NOW} WHERE id = $1`,
    [jobId, error],
  );
}

export async function listPendingMemoryReconcilerJobsCount(): Promise<number> {
  const db = await getAppDb();
  const [row] = await db.select<{ count: number }>(
    `SELECT COUNT(*) AS count FROM memory_reconciler_jobs WHERE status IN ('pending', 'running')`,
  );
  return row?.count ?? 0;
}
