// Rows of `scheduled_jobs`: listing, saving, pausing, deleting and recording runs.
import { getAppDb } from '../data/app-db';
import type { SqlRunner } from '../data/sql-session';
import { storedObjectSql } from '../data/stored-json';
import { SQL_NOW } from '../data/time';
import { invokeOptional } from '../lib/optional-command';
import { cancelPendingScheduledJobDispatchesForJob } from './dispatches';
import { jobFilterSql, whereSql, type JobFilter } from './job-filter';
import { parseObject, text } from './json-values';
import { normalizePayload } from './payload';
import { nextRunOfTrigger } from './schedule';
import {
  deleteExtensionTriggerSubscriptionForTaskIn,
  setExtensionTriggerSubscriptionEnabledIn,
  upsertExtensionTriggerSubscriptionIn,
} from '../triggers';
import type { JobKind, JsonObject, ScheduledJob, TaskTrigger } from './task-types';
import { normalizeTrigger, readTrigger, triggerColumns, type TriggerColumns } from './trigger';

declare module '../lib/commands' {
  interface BackendCommands {
    scheduled_jobs_refresh: { args: NoArgs; result: null };
    scheduled_job_dispatch_now: { args: { jobId: string }; result: unknown };
  }
}

type JobRow = TriggerColumns & {
  id: string;
  label: string;
  job_kind: JobKind;
  resource_kind: string | null;
  resource_id: string | null;
  payload_json: string;
  policy_json: string;
  state_json: string;
  enabled: number;
  last_run_at: string | null;
  next_run_at: string | null;
  last_error: string | null;
  created_at: string;
  updated_at: string;
};

export function readJobRow(row: JobRow): ScheduledJob {
  return {
    id: row.id,
    label: row.label,
    job_kind: row.job_kind,
    resource_kind: row.resource_kind ?? null,
    resource_id: row.resource_id ?? null,
    trigger: readTrigger(row),
    payload: normalizePayload(row.job_kind, parseObject(row.payload_json)),
    policy: parseObject(row.policy_json),
    state: parseObject(row.state_json),
    enabled: row.enabled === 1,
    last_run_at: row.last_run_at ?? null,
    next_run_at: row.next_run_at ?? null,
    last_error: row.last_error ?? null,
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

export async function listScheduledJobs(filter: JobFilter = {}): Promise<ScheduledJob[]> {
  const db = await getAppDb();
  const { conditions, values } = jobFilterSql(filter);
  const rows = await db.select<JobRow>(
    `SELECT * FROM scheduled_jobs ${whereSql(conditions)}
     ORDER BY enabled DESC, COALESCE(next_run_at, last_run_at, created_at) ASC, created_at ASC`,
    values,
  );
  return rows.map(readJobRow);
}

export async function getScheduledJob(
  id: string,
  runner?: SqlRunner,
): Promise<ScheduledJob | null> {
  const db = runner ?? (await getAppDb());
  const [row] = await db.select<JobRow>('SELECT * FROM scheduled_jobs WHERE id = $1', [id]);
  return row ? readJobRow(row) : null;
}

export interface ScheduledJobInput {
  id?: string;
  label: string;
  jobKind: JobKind;
  resourceKind?: string | null;
  resourceId?: string | null;
  trigger: TaskTrigger;
  payload: unknown;
  policy?: JsonObject;
  state?: JsonObject;
  enabled?: boolean;
}

const hasOwnTime = (trigger: TaskTrigger) => trigger.kind === 'cron' || trigger.kind === 'once';

/** Saves a task inside the caller's transaction; answers the stored row. */
export async function saveScheduledJobIn(
  tx: SqlRunner,
  input: ScheduledJobInput,
  now = new Date(),
): Promise<ScheduledJob> {
  const label = text(input.label);
  if (!label) throw new Error('Scheduled jobs need a label.');
  const trigger = normalizeTrigger(input.trigger);
  const enabled = input.enabled !== false;
  const nextRun = nextRunOfTrigger(trigger, now);
  if (enabled && hasOwnTime(trigger) && !nextRun) {
    throw new Error('The scheduled run time must be in the future.');
  }
  const id = input.id?.trim() || crypto.randomUUID();
  const columns = triggerColumns(trigger);
  await tx.execute(
    `INSERT INTO scheduled_jobs (id, label, job_kind, resource_kind, resource_id, trigger_kind,
       cron_expression, run_at, timezone, trigger_json, payload_json, policy_json, state_json,
       enabled, next_run_at, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, ${SQL_NOW}, ${SQL_NOW})
     ON CONFLICT(id) DO UPDATE SET label = excluded.label, job_kind = excluded.job_kind,
       resource_kind = excluded.resource_kind, resource_id = excluded.resource_id,
       trigger_kind = excluded.trigger_kind, cron_expression = excluded.cron_expression,
       run_at = excluded.run_at, timezone = excluded.timezone, trigger_json = excluded.trigger_json,
       payload_json = excluded.payload_json, policy_json = excluded.policy_json,
       state_json = excluded.state_json, enabled = excluded.enabled,
       next_run_at = excluded.next_run_at, updated_at = excluded.updated_at`,
    [
      id,
      label,
      input.jobKind,
      text(input.resourceKind) || null,
      text(input.resourceId) || null,
      columns.trigger_kind,
      columns.cron_expression,
      columns.run_at,
      columns.timezone,
      columns.trigger_json,
      JSON.stringify(normalizePayload(input.jobKind, input.payload)),
      JSON.stringify(input.policy ?? {}),
      JSON.stringify(input.state ?? {}),
      enabled ? 1 : 0,
      nextRun,
    ],
  );
  const saved = await getScheduledJob(id, tx);
  if (!saved) throw new Error('Failed to load the saved scheduled job.');
  if (trigger.kind === 'extension.trigger') {
    await upsertExtensionTriggerSubscriptionIn(tx, {
      id: trigger.subscriptionId,
      taskId: id,
      extensionId: trigger.extensionId,
      providerId: trigger.providerId,
      triggerId: trigger.triggerId,
      config: trigger.config,
      enabled,
    });
  } else {
    await deleteExtensionTriggerSubscriptionForTaskIn(tx, id);
  }
  if (input.id?.trim()) {
    await cancelPendingScheduledJobDispatchesForJob(
      id,
      'The task was updated before the queued run started.',
      tx,
    );
  }
  return saved;
}

/** Wakes the time scheduler so it reads the new times at once; failures are ignored. */
export function refreshScheduler(): void {
  void invokeOptional('scheduled_jobs_refresh').catch(() => undefined);
}

export async function saveScheduledJob(input: ScheduledJobInput): Promise<ScheduledJob> {
  const db = await getAppDb();
  const saved = await db.transaction((tx) => saveScheduledJobIn(tx, input));
  refreshScheduler();
  return saved;
}

export async function setScheduledJobEnabled(
  id: string,
  enabled: boolean,
  now = new Date(),
): Promise<ScheduledJob> {
  const db = await getAppDb();
  const saved = await db.transaction(async (tx) => {
    const job = await getScheduledJob(id, tx);
    if (!job) throw new Error('Scheduled job not found.');
    let nextRun = job.next_run_at;
    if (enabled) {
      nextRun = nextRunOfTrigger(job.trigger, now);
      if (hasOwnTime(job.trigger) && !nextRun) {
        throw new Error("This task's scheduled time has already passed.");
      }
    }
    await tx.execute(
      `UPDATE scheduled_jobs SET enabled = $2, next_run_at = $3, updated_at = ${SQL_NOW}
       WHERE id = $1`,
      [id, enabled ? 1 : 0, nextRun],
    );
    await setExtensionTriggerSubscriptionEnabledIn(tx, id, enabled);
    if (!enabled) {
      await cancelPendingScheduledJobDispatchesForJob(
        id,
        'The task was paused before the queued run started.',
        tx,
      );
    }
    return (await getScheduledJob(id, tx))!;
  });
  refreshScheduler();
  return saved;
}

export async function deleteScheduledJob(id: string): Promise<void> {
  const db = await getAppDb();
  await db.transaction(async (tx) => {
    await cancelPendingScheduledJobDispatchesForJob(
      id,
      'The task was deleted before the queued run started.',
      tx,
    );
    await deleteExtensionTriggerSubscriptionForTaskIn(tx, id);
    await tx.execute('DELETE FROM scheduled_jobs WHERE id = $1', [id]);
  });
  refreshScheduler();
}

/** Runs that leave the schedule where it is. */
const OFF_SCHEDULE_ORIGINS = new Set(['manual', 'retry', 'folder.changed', 'extension.trigger']);

export interface RunResult {
  id: string;
  completedAt?: string;
  error?: string | null;
  state?: JsonObject;
  originKind: string;
}

/** Records a finished run; a scheduled run also moves the task to its next slot. */
export async function recordScheduledJobRunResult(result: RunResult): Promise<void> {
  const db = await getAppDb();
  const completedAt = result.completedAt ?? new Date().toISOString();
  const error = result.error ?? null;
  if (OFF_SCHEDULE_ORIGINS.has(result.originKind)) {
    // One statement that needs no read of the task: no transaction holds back the page's others.
    const { rowsAffected } = await db.execute(
      `UPDATE scheduled_jobs SET last_run_at = $2, last_error = $3,
         state_json = COALESCE($4, ${storedObjectSql('state_json')}), updated_at = ${SQL_NOW}
       WHERE id = $1`,
      [result.id, completedAt, error, result.state ? JSON.stringify(result.state) : null],
    );
    if (rowsAffected === 0) throw new Error('Scheduled job not found.');
    return;
  }
  await db.transaction(async (tx) => {
    const job = await getScheduledJob(result.id, tx);
    if (!job) throw new Error('Scheduled job not found.');
    const state = JSON.stringify(result.state ?? job.state);
    let nextRun: string | null = null;
    if (job.trigger.kind === 'cron') {
      try {
        nextRun = nextRunOfTrigger(job.trigger, new Date(completedAt));
      } catch {
        nextRun = null;
      }
    }
    const enabled = job.trigger.kind === 'once' ? false : job.enabled;
    await tx.execute(
      `UPDATE scheduled_jobs SET last_run_at = $2, last_error = $3, state_json = $4,
         next_run_at = $5, enabled = $6, updated_at = ${SQL_NOW} WHERE id = $1`,
      [job.id, completedAt, error, state, nextRun, enabled ? 1 : 0],
    );
  });
}
