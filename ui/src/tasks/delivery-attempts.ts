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
