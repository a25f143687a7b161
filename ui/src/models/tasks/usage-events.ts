// Rows of the usage tables: one per model completion with usage, one per tool call of a turn.
import { inBatches } from '../../data/sql-lists';

/** The statements the usage tables need; the application's SQL session in the app. */
export interface UsageSql {
  execute(sql: string, values?: readonly unknown[]): Promise<unknown>;
}

export interface UsageTransactions {
  transaction<T>(work: (tx: UsageSql) => Promise<T>): Promise<T>;
}

export interface ModelUsageRow {
  task: string;
  providerId: string | null;
  providerName: string | null;
  providerType: string | null;
  model: string;
  assignmentId: string | null;
  assignmentLabel: string | null;
  assignmentSource: 'assignment' | 'fallback' | null;
  assignmentConfigured: boolean | null;
  conversationId: string | null;
  sessionId: string | null;
  attempt: number | null;
  inputTokens: number;
  outputTokens: number;
}

const tokenCount = (value: number) => (Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0);

/**
 * Inserts one `model_usage_events` row; answers false without writing when the model is blank
 * or no tokens were counted.
 */
export async function insertModelUsageEvent(
  sql: UsageSql,
  row: ModelUsageRow,
  id: string = crypto.randomUUID(),
  createdAt: string = new Date().toISOString(),
): Promise<boolean> {
  const model = row.model.trim();
  const input = tokenCount(row.inputTokens);
  const output = tokenCount(row.outputTokens);
  if (model === '' || input + output === 0) return false;
  const task = row.task.trim() === '' ? 'model_request' : row.task.trim();
  await sql.execute(
    `INSERT INTO model_usage_events (id, task, provider_id, provider_name, provider_type, model,
       assignment_id, assignment_label, assignment_source, assignment_configured, conversation_id,
       session_id, attempt, input_tokens, output_tokens, total_tokens, is_seeded, metadata_json, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL, ?)`,
    [
      id,
      task,
      row.providerId,
      row.providerName,
      row.providerType,
      model,
      row.assignmentId,
      row.assignmentLabel,
      row.assignmentSource,
      row.assignmentConfigured === null ? null : row.assignmentConfigured ? 1 : 0,
      row.conversationId,
      row.sessionId,
      row.attempt,
      input,
      output,
      input + output,
      createdAt,
    ],
  );
  return true;
}

export interface ToolCallUsage {
  id?: string;
  toolCallId: string | null;
  toolName: string;
  status: 'pending' | 'executing' | 'completed' | 'failed' | null;
}

export interface ToolUsageContext {
  providerId: string | null;
  providerName: string | null;
  providerType: string | null;
  model: string | null;
  conversationId: string | null;
  sessionId: string | null;
  messageId: string | null;
}

// Rows per INSERT: one statement per group keeps a turn's many calls to few round trips, well
// inside SQLite's limit on bound values.
const USAGE_ROWS_PER_STATEMENT = 200;

/**
 * Inserts one `tool_call_usage_events` row per named call, in one transaction; a call already
 * counted for the same message is left as it is. Answers the number of calls offered.
 */
export async function insertToolCallUsageEvents(
  db: UsageTransactions,
  calls: readonly ToolCallUsage[],
  context: ToolUsageContext,
  createdAt: string = new Date().toISOString(),
): Promise<number> {
  const named = calls.filter((call) => call.toolName.trim() !== '');
  if (named.length === 0) return 0;
  await db.transaction(async (tx) => {
    for (const group of inBatches(named, USAGE_ROWS_PER_STATEMENT)) {
      await tx.execute(
        `INSERT OR IGNORE INTO tool_call_usage_events (id, tool_call_id, tool_name, status, provider_id,
           provider_name, provider_type, model, conversation_id, session_id, message_id, is_seeded,
           metadata_json, created_at)
         VALUES ${group.map(() => '(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL, ?)').join(', ')}`,
        group.flatMap((call) => [
          call.id ?? crypto.randomUUID(),
          call.toolCallId,
          call.toolName,
          call.status,
          context.providerId,
          context.providerName,
          context.providerType,
          context.model,
          context.conversationId,
          context.sessionId,
          context.messageId,
          createdAt,
        ]),
      );
    }
  });
  return named.length;
}
