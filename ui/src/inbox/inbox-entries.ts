// The Inbox: every task run saved to it, newest first, each opening the run's conversation.
import { getAppDb } from '../data/app-db';
import { parseObject, readArtifact } from '../tasks';

export interface InboxEntry {
  /** The delivery attempt that saved the run. */
  id: string;
  conversationId: string;
  title: string;
  taskLabel: string;
  summary: string | null;
  savedAt: string;
  /**
   * Why the run failed after saving, or why another destination could not deliver it (a chat
   * text the outbox gave up on fails after the run finished).
   */
  failure: string | null;
}

export interface InboxRow {
  id: string;
  response_json: string | null;
  saved_at: string;
  label: string;
  status: string;
  error: string | null;
  result_json: string | null;
  failed_deliveries: string | null;
}

export const INBOX_LIMIT = 200;

/** The Inbox's entry of a saved run; null when the saved response names no conversation. */
export function inboxEntry(row: InboxRow): InboxEntry | null {
  const response = parseObject(row.response_json);
  if (typeof response.conversationId !== 'string' || !response.conversationId) return null;
  const artifact = readArtifact(row.result_json);
  const title = typeof response.title === 'string' && response.title ? response.title : row.label;
  return {
    id: row.id,
    conversationId: response.conversationId,
    title,
    taskLabel: row.label,
    // A reminder's own message says more than the summary of its body.
    summary: artifact?.notification_body || artifact?.summary || null,
    savedAt: row.saved_at,
    failure: (row.status === 'failed' && row.error) || row.failed_deliveries || null,
  };
}

/** The runs saved to the Inbox whose conversation still exists. */
export async function listInboxEntries(limit = INBOX_LIMIT): Promise<InboxEntry[]> {
  const db = await getAppDb();
  const rows = await db.select<InboxRow & Record<string, unknown>>(
    `SELECT a.id, a.response_json, COALESCE(a.delivered_at, a.created_at) AS saved_at,
       d.label, d.status, d.error, d.result_json,
       (SELECT group_concat(f.error, ' | ') FROM scheduled_job_delivery_attempts f
        WHERE f.dispatch_id = a.dispatch_id AND f.status = 'failed' AND f.error <> '') AS failed_deliveries
     FROM scheduled_job_delivery_attempts a
     JOIN scheduled_job_dispatches d ON d.id = a.dispatch_id
     JOIN conversations c ON c.id = CASE WHEN json_valid(a.response_json)
       THEN json_extract(a.response_json, '$.conversationId') END
     WHERE a.destination_kind = 'in_app' AND a.status = 'delivered'
     ORDER BY saved_at DESC, a.rowid DESC
     LIMIT $1`,
    [limit],
  );
  return rows.map(inboxEntry).filter((entry): entry is InboxEntry => entry !== null);
}
