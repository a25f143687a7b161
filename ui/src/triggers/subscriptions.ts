// Rows of `extension_trigger_subscriptions` and their dedupe keys: one connected-app trigger of a task.
import { getAppDb } from '../data/app-db';
import type { SqlRunner } from '../data/sql-session';
import { SQL_NOW } from '../data/time';
import { readHealth, type TriggerHealth } from './trigger-records';

export const SUBSCRIPTIONS_CHANGED_EVENT = 'vesktarn:extension-trigger-subscriptions-changed';
export const DEDUPE_MINUTES = 10_080;

export interface TriggerSubscription {
  id: string;
  taskId: string;
  extensionId: string;
  providerId: string;
  triggerId: string;
  enabled: boolean;
  config: Record<string, unknown>;
  delivery: 'polling';
  cursor: string | null;
  createdAt: string;
  updatedAt: string;
  lastCheckedAt: string | null;
  lastEventAt: string | null;
  health: TriggerHealth | null;
}

type Row = {
  id: string;
  task_id: string;
  extension_id: string;
  provider_id: string;
  trigger_id: string;
  delivery: string;
  config_json: string;
  cursor: string | null;
  health_json: string | null;
  enabled: number;
  last_checked_at: string | null;
  last_event_at: string | null;
  created_at: string;
  updated_at: string;
};

function parse(text: string | null): unknown {
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function readRow(row: Row): TriggerSubscription {
  const config = parse(row.config_json);
  return {
    id: row.id,
    taskId: row.task_id,
    extensionId: row.extension_id,
    providerId: row.provider_id,
    triggerId: row.trigger_id,
    enabled: row.enabled === 1,
    config: config !== null && typeof config === 'object' && !Array.isArray(config) ? (config as Record<string, unknown>) : {},
    delivery: 'polling',
    cursor: row.cursor,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    lastCheckedAt: row.last_checked_at,
    lastEventAt: row.last_event_at,
    health: readHealth(parse(row.health_json)),
  };
}

function changed(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(SUBSCRIPTIONS_CHANGED_EVENT));
}

const runnerOf = async (runner?: SqlRunner) => runner ?? (await getAppDb());

export interface SubscriptionFilter {
  extensionId?: string;
  providerId?: string;
  delivery?: 'polling';
  enabled?: boolean;
}

export async function listExtensionTriggerSubscriptions(filter: SubscriptionFilter = {}): Promise<TriggerSubscription[]> {
  const db = await getAppDb();
  const conditions: string[] = [];
  const values: unknown[] = [];
  const add = (column: string, value: unknown) => {
    values.push(value);
    conditions.push(`${column} = $${values.length}`);
  };
  if (filter.extensionId !== undefined) add('extension_id', filter.extensionId);
  if (filter.providerId !== undefined) add('provider_id', filter.providerId);
  if (filter.delivery !== undefined) add('delivery', filter.delivery);
  if (filter.enabled !== undefined) add('enabled', filter.enabled ? 1 : 0);
  const where = conditions.length ? `WHERE ${conditions.join(' AND ')}` : '';
  const rows = await db.select<Row>(
    `SELECT * FROM extension_trigger_subscriptions ${where}
     ORDER BY COALESCE(last_checked_at, created_at) ASC, created_at ASC`,
    values,
  );
  return rows.map(readRow);
}

export async function hasEnabledExtensionTriggerSubscriptions(): Promise<boolean> {
  const db = await getAppDb();
  const rows = await db.select<{ n: number }>(
    "SELECT COUNT(*) AS n FROM extension_trigger_subscriptions WHERE enabled = 1 AND delivery = 'polling'",
  );
  return (rows[0]?.n ?? 0) > 0;
}

export async function getExtensionTriggerSubscription(id: string, runner?: SqlRunner): Promise<TriggerSubscription | null> {
  const db = await runnerOf(runner);
  const [row] = await db.select<Row>('SELECT * FROM extension_trigger_subscriptions WHERE id = $1', [id]);
  return row ? readRow(row) : null;
}

export interface SubscriptionInput {
  id: string;
  taskId: string;
  extensionId: string;
  providerId: string;
  triggerId: string;
  config: Record<string, unknown>;
  enabled: boolean;
  health?: TriggerHealth | null;
  cursor?: string | null;
}

/** Saves a task's subscription inside the caller's transaction; another one of the task goes. */
export async function upsertExtensionTriggerSubscriptionIn(tx: SqlRunner, input: SubscriptionInput): Promise<TriggerSubscription> {
  const ids = [input.id, input.taskId, input.extensionId, input.providerId, input.triggerId];
  if (ids.some((id) => !id?.trim())) {
    throw new Error('Extension trigger subscriptions need task, extension, provider, and trigger IDs.');
  }
  await tx.execute('DELETE FROM extension_trigger_subscriptions WHERE task_id = $1 AND id <> $2', [input.taskId, input.id]);
  await tx.execute(
    `INSERT INTO extension_trigger_subscriptions (id, task_id, extension_id, provider_id, trigger_id, delivery,
       config_json, cursor, health_json, enabled, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, 'polling', $6, $7, $8, $9, ${SQL_NOW}, ${SQL_NOW})
     ON CONFLICT(task_id) DO UPDATE SET id = excluded.id, extension_id = excluded.extension_id,
       provider_id = excluded.provider_id, trigger_id = excluded.trigger_id, delivery = excluded.delivery,
       config_json = excluded.config_json, health_json = excluded.health_json, enabled = excluded.enabled,
       cursor = COALESCE(excluded.cursor, extension_trigger_subscriptions.cursor), updated_at = excluded.updated_at`,
    [
      input.id,
      input.taskId,
      input.extensionId,
      input.providerId,
      input.triggerId,
      JSON.stringify(input.config),
      input.cursor ?? null,
      input.health ? JSON.stringify(input.health) : null,
      input.enabled ? 1 : 0,
    ],
  );
  const saved = await getExtensionTriggerSubscription(input.id, tx);
  if (!saved) throw new Error('Failed to load extension trigger subscription.');
  changed();
  return saved;
}

export async function deleteExtensionTriggerSubscriptionForTaskIn(tx: SqlRunner, taskId: string): Promise<void> {
  const result = await tx.execute('DELETE FROM extension_trigger_subscriptions WHERE task_id = $1', [taskId]);
  if (result.rowsAffected) changed();
}

export async function setExtensionTriggerSubscriptionEnabledIn(tx: SqlRunner, taskId: string, enabled: boolean): Promise<void> {
  const result = await tx.execute(
    `UPDATE extension_trigger_subscriptions SET enabled = $2, updated_at = ${SQL_NOW} WHERE task_id = $1`,
    [taskId, enabled ? 1 : 0],
  );
  if (result.rowsAffected) changed();
}

/** The outcome of one check: health, check time and, when given, a new cursor (null clears it). */
export async function recordExtensionTriggerCheck(
  id: string,
  check: { health: TriggerHealth; checkedAt: string; cursor?: string | null },
): Promise<void> {
  const db = await getAppDb();
  const cursorSet = check.cursor === undefined ? '' : ', cursor = $4';
  await db.execute(
    `UPDATE extension_trigger_subscriptions SET health_json = $2, last_checked_at = $3${cursorSet},
       updated_at = ${SQL_NOW} WHERE id = $1`,
    check.cursor === undefined
      ? [id, JSON.stringify(check.health), check.checkedAt]
      : [id, JSON.stringify(check.health), check.checkedAt, check.cursor],
  );
  changed();
}

/** Stores a health on the extension's subscriptions: of one provider, or one subscription, or all. */
export async function setExtensionTriggerHealth(
  where: { extensionId: string; providerId?: string; subscriptionId?: string },
  health: TriggerHealth,
): Promise<void> {
  const db = await getAppDb();
  const values: unknown[] = [JSON.stringify(health), where.extensionId];
  let sql = `UPDATE extension_trigger_subscriptions SET health_json = $1, updated_at = ${SQL_NOW} WHERE extension_id = $2`;
  for (const [column, value] of [['provider_id', where.providerId], ['id', where.subscriptionId]] as const) {
    if (!value) continue;
    values.push(value);
    sql += ` AND ${column} = $${values.length}`;
  }
  await db.execute(sql, values);
  changed();
}

export async function setExtensionTriggerLastEvent(id: string, occurredAt: string): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE extension_trigger_subscriptions SET last_event_at = $2, updated_at = ${SQL_NOW} WHERE id = $1`,
    [id, occurredAt],
  );
}

/** Disables the extension's subscriptions and their tasks, with the health saying why. */
export async function pauseExtensionTriggerSubscriptionsForExtension(extensionId: string, health: TriggerHealth): Promise<void> {
  const db = await getAppDb();
  const message = health.message ?? 'This task is paused because its trigger is unavailable.';
  await db.transaction(async (tx) => {
    await tx.execute(
      `UPDATE scheduled_jobs SET enabled = 0, next_run_at = NULL, last_error = $2, updated_at = ${SQL_NOW}
       WHERE id IN (SELECT task_id FROM extension_trigger_subscriptions WHERE extension_id = $1)`,
      [extensionId, message],
    );
    await tx.execute(
      `UPDATE extension_trigger_subscriptions SET enabled = 0, health_json = $2, updated_at = ${SQL_NOW}
       WHERE extension_id = $1`,
      [extensionId, JSON.stringify(health)],
    );
  });
  changed();
}

export async function pruneExpiredExtensionTriggerDedupeKeys(now = new Date()): Promise<void> {
  const db = await getAppDb();
  await db.execute('DELETE FROM extension_trigger_dedupe WHERE expires_at <= $1', [now.toISOString()]);
}

export async function hasExtensionTriggerDedupeKey(subscriptionId: string, key: string): Promise<boolean> {
  const db = await getAppDb();
  const rows = await db.select('SELECT 1 FROM extension_trigger_dedupe WHERE subscription_id = $1 AND dedupe_key = $2', [
    subscriptionId,
    key,
  ]);
  return rows.length > 0;
}

/** Remembers a key for 7 days; false when it was already known. */
export async function rememberExtensionTriggerDedupeKey(subscriptionId: string, key: string, receivedAt: Date): Promise<boolean> {
  const db = await getAppDb();
  const expiresAt = new Date(receivedAt.getTime() + DEDUPE_MINUTES * 60_000);
  const result = await db.execute(
    `INSERT OR IGNORE INTO extension_trigger_dedupe (subscription_id, dedupe_key, received_at, expires_at)
     VALUES ($1, $2, $3, $4)`,
    [subscriptionId, key, receivedAt.toISOString(), expiresAt.toISOString()],
  );
  return result.rowsAffected > 0;
}

/** The task's connected-app runs of the last hour that were not cancelled. */
export async function countRecentExtensionTriggerRuns(taskId: string, now = new Date()): Promise<number> {
  const db = await getAppDb();
  const since = new Date(now.getTime() - 3_600_000).toISOString();
  const rows = await db.select<{ n: number }>(
    `SELECT COUNT(*) AS n FROM scheduled_job_dispatches WHERE job_id = $1 AND origin_kind = 'extension.trigger'
       AND status <> 'cancelled' AND created_at >= $2`,
    [taskId, since],
  );
  return rows[0]?.n ?? 0;
}
