// Rows of `scheduled_job_delivery_attempts`: one per destination and run.
import { getAppDb } from '../data/app-db';
import { SQL_NOW } from '../data/time';
import type { DestinationKind } from './destinations';

export type AttemptStatus = 'queued' | 'delivered' | 'failed' | 'skipped';

// A value JSON cannot hold is kept as its text form.
function responseJson(response: unknown): string | null {
  if (response === undefined) return null;
  try {
    return JSON.stringify(response) ?? JSON.stringify({ value: String(response) });
  } catch {
    return JSON.stringify({ value: String(response) });
  }
}

export async function insertDeliveryAttempt(attempt: {
  dispatchId: string;
  destinationId: string;
  kind: DestinationKind;
  status: AttemptStatus;
  error?: string | null;
  response?: unknown;
}): Promise<string> {
  const db = await getAppDb();
  const id = crypto.randomUUID();
  await db.execute(
    `INSERT INTO scheduled_job_delivery_attempts
       (id, dispatch_id, destination_id, destination_kind, status, error, response_json,
        delivered_at, created_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, ${attempt.status === 'delivered' ? SQL_NOW : 'NULL'}, ${SQL_NOW})`,
    [
      id,
      attempt.dispatchId,
      attempt.destinationId,
      attempt.kind,
      attempt.status,
      attempt.error ?? null,
      responseJson(attempt.response),
    ],
  );
  return id;
}

/** Marks an attempt; its response stays when no new one is given. */
export async function updateDeliveryAttempt(
  id: string,
  status: AttemptStatus,
  error: string | null,
): Promise<void> {
  const db = await getAppDb();
  await db.execute(
    `UPDATE scheduled_job_delivery_attempts SET status = $2, error = $3,
       delivered_at = ${status === 'delivered' ? SQL_NOW : 'NULL'} WHERE id = $1`,
    [id, status, error],
  );
}

export type DeliveryAttempt = {
  id: string;
  dispatch_id: string;
  destination_id: string;
  destination_kind: DestinationKind;
  status: AttemptStatus;
  error: string | null;
  response_json: string | null;
  delivered_at: string | null;
  created_at: string;
};

/** The attempts of one run, oldest first; only one destination's when given. */
export async function listDeliveryAttempts(dispatchId: string, destinationId?: string): Promise<DeliveryAttempt[]> {
  const db = await getAppDb();
  const values: unknown[] = [dispatchId];
  if (destinationId) values.push(destinationId);
  return db.select<DeliveryAttempt>(
    `SELECT id, dispatch_id, destination_id, destination_kind, status, error, response_json,
       delivered_at, created_at FROM scheduled_job_delivery_attempts
     WHERE dispatch_id = $1 ${destinationId ? 'AND destination_id = $2' : ''}
     ORDER BY created_at ASC, id ASC`,
    values,
  );
}
