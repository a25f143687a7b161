// A playbook's run history: its scheduled runs and the runs started in a chat, newest first. A
// chat run is the user message its request was stored as, marked with the playbook, and the
// answer that followed it.
import { getAppDb } from '../data/app-db';
import type { StoredMessage } from '../data/messages';
import { isJsonRecord } from '../lib/json-record';
import { readArtifact, type ScheduledJobDispatch } from '../tasks';
import { getPlaybook } from './playbook-records';
import { protectsRuns } from './playbook-types';

/** The mark a chat run's user message carries in its metadata. */
export const playbookRunMark = (playbookId: string) => ({ playbookRun: { playbookId } });

/** The playbook whose run request a message is; null for any other message. */
function markedPlaybookId(message: StoredMessage): string | null {
  const mark = message.role === 'user' ? message.metadata?.playbookRun : undefined;
  return isJsonRecord(mark) && typeof mark.playbookId === 'string' ? mark.playbookId : null;
}

/** Whether some of `messages` is the request of a run whose playbook protects its runs. */
export async function protectedRunAmong(messages: readonly StoredMessage[]): Promise<boolean> {
  const ids = new Set(messages.map(markedPlaybookId).filter((id): id is string => id !== null));
  for (const id of ids) {
    const playbook = await getPlaybook(id);
    if (playbook && protectsRuns(playbook)) return true;
  }
  return false;
}

export interface PlaybookHistoryEntry {
  id: string;
  label: string;
  status: string;
  /** When the run ended, else when it was due or began. */
  at: string;
  summary: string | null;
  error: string | null;
}

interface ChatRunRow {
  id: string;
  title: string;
  created_at: string;
  answer_metadata: string | null;
  answered: number;
}

function chatRunStatus(row: ChatRunRow): string {
  if (!row.answered) return 'running';
  try {
    const metadata: unknown = JSON.parse(row.answer_metadata ?? '{}');
    return isJsonRecord(metadata) && metadata.cancelled === true ? 'cancelled' : 'completed';
  } catch {
    return 'completed';
  }
}

/** The playbook's runs in a chat, newest first. */
export async function listPlaybookChatRuns(playbookId: string, limit: number): Promise<PlaybookHistoryEntry[]> {
  const db = await getAppDb();
  const rows = await db.select<ChatRunRow & Record<string, unknown>>(
    `SELECT u.id, c.title, u.created_at, a.metadata AS answer_metadata, a.id IS NOT NULL AS answered
     FROM messages u JOIN conversations c ON c.id = u.conversation_id
     LEFT JOIN messages a ON a.id = (
       SELECT n.id FROM messages n WHERE n.conversation_id = u.conversation_id AND n.role = 'assistant'
         AND n.sequence > u.sequence ORDER BY n.sequence LIMIT 1)
     WHERE u.role = 'user' AND u.metadata LIKE '%"playbookRun"%'
       AND (CASE WHEN json_valid(u.metadata) THEN json_extract(u.metadata, '$.playbookRun.playbookId') END) = $1
     ORDER BY u.created_at DESC LIMIT $2`,
    [playbookId, limit],
  );
  return rows.map((row) => ({
    id: row.id,
    label: `Run in chat · ${row.title}`,
    status: chatRunStatus(row),
    at: row.created_at,
    summary: null,
    error: null,
  }));
}

export const dispatchEntry = (run: ScheduledJobDispatch): PlaybookHistoryEntry => ({
  id: run.id,
  label: run.label,
  status: run.status,
  at: run.completed_at ?? run.scheduled_for,
  summary: readArtifact(run.result_json)?.summary ?? null,
  error: run.error,
});

/** Both kinds of run, newest first, cut to `limit`. */
export function mergeHistory(
  scheduled: readonly PlaybookHistoryEntry[],
  chat: readonly PlaybookHistoryEntry[],
  limit: number,
): PlaybookHistoryEntry[] {
  return [...scheduled, ...chat].sort((a, b) => b.at.localeCompare(a.at)).slice(0, limit);
}
