// What a compaction writes: the inline summary row, the session fields, and the summarised rows
// hidden from the model, each undone again when a later write fails.
import type { SessionActivity } from '../../data/session-state';
import { createId } from '../../data/ids';
import { errorMessage } from '../../lib/backend';
import type { SessionTask } from '../../data/session-tasks';
import type { ConversationRow, StoredToolCall } from '../../data/stored-rows';
import { modelContentText, TOOL } from '../../tools';
import { readTranscript } from '../prompt/provider-messages';
import type { CompactionNote } from './compaction-log';
import {
  mergeCompactedContext,
  type CompactedContext,
  type CompactedRow,
} from './compacted-context';

export type CompactionTrigger = 'auto' | 'manual';
export type CompactionPlacement = 'manual' | 'before_assistant' | 'after_assistant';

export const CLEANUP_INCOMPLETE_MESSAGE = 'Context compaction failed and cleanup was incomplete.';
export const ROLLBACK_INCOMPLETE_MESSAGE = 'Context compaction failed and rollback was incomplete.';
const KEPT_HISTORY = 24;

export interface HandoffSummary {
  content: string;
  updatedAt: string;
  sourceMessageCount: number;
  compactedMessageCount: number;
  retainedMessageCount: number;
}

export interface CompactionHistoryEntry {
  id: string;
  createdAt: string;
  trigger: CompactionTrigger;
  placement: CompactionPlacement;
  summary: string;
  model: string;
  estimatedPromptTokens: number;
  promptBudgetTokens: number;
  compactAtTokens: number;
  compactToTokens: number;
  contextWindowTokens: number;
  sourceMessageCount: number;
  compactedMessageCount: number;
  retainedMessageCount: number;
  durationMs: number;
}

/** The session fields a compaction writes. */
export interface CompactionFields {
  contextSummary: string | null;
  handoffSummary: HandoffSummary | null;
  compactedContext: CompactedContext | null;
  compactionHistory: CompactionHistoryEntry[];
}

export interface CompactionSession extends CompactionFields {
  activity: SessionActivity[];
  tasks: SessionTask[];
  shellCwd: string | null;
}

/** The storage a compaction changes. */
export interface CompactionStore {
  /** Stores an assistant row at the conversation's next sequence; answers its creation time. */
  createInlineSummary(
    conversationId: string,
    message: { id: string; content: string; metadata: Record<string, unknown> },
  ): Promise<{ createdAt: string }>;
  deleteMessage(messageId: string): Promise<void>;
  updateMessageMetadata(messageId: string, metadata: Record<string, unknown> | null): Promise<void>;
  updateSessionFields(sessionId: string, fields: CompactionFields): Promise<void>;
}

/** The text of each tool result in the row's stored transcript, by call id. */
function transcriptResults(row: ConversationRow): Map<string, string> {
  const results = new Map<string, string>();
  for (const message of readTranscript(row.metadata?.providerTranscript) ?? []) {
    if (typeof message.content === 'string') continue;
    for (const block of message.content)
      if (block.type === 'tool_result') results.set(block.tool_use_id, modelContentText(block.content));
  }
  return results;
}

/**
 * The row's stored tool calls as the summary and the session digest read them. An answer to the
 * model's questions is user text, stored as the user gave it: both take it as the turn's model
 * read it (redacted when either switch protected the turn), and leave it out without a transcript.
 */
export function summaryToolCalls(row: ConversationRow) {
  const calls = row.toolCalls ?? [];
  const isAnswer = (call: StoredToolCall) => call.name === TOOL.request_clarification;
  const answers = calls.some(isAnswer) ? transcriptResults(row) : new Map<string, string>();
  return calls.map((call) => {
    const stored = typeof call.result === 'string' ? call.result : null;
    return {
      name: call.name,
      status: call.status,
      input: call.input,
      result: isAnswer(call) ? (answers.get(call.id) ?? null) : stored,
      isError: call.isError,
      metadata: call.metadata ?? null,
    };
  });
}

function compactedRow(row: ConversationRow): CompactedRow {
  return { role: row.role, content: row.content, toolCalls: summaryToolCalls(row) };
}

/** Stores the summary as a row the model does not read; answers its id and creation time. */
export async function storeInlineSummary(
  store: CompactionStore,
  conversationId: string,
  summary: string,
): Promise<{ id: string; createdAt: string }> {
  const id = createId();
  const { createdAt } = await store.createInlineSummary(conversationId, {
    id,
    content: summary,
    metadata: { excludeFromContext: true, messageType: 'context_compaction' },
  });
  return { id, createdAt };
}

export function currentFields(session: CompactionSession): CompactionFields {
  return {
    contextSummary: session.contextSummary,
    handoffSummary: session.handoffSummary,
    compactedContext: session.compactedContext,
    compactionHistory: session.compactionHistory,
  };
}

/** The session fields after `entry`: its summary, the rows digested, one more history row. */
export function compactedFields(
  session: CompactionSession,
  entry: CompactionHistoryEntry,
  selected: readonly ConversationRow[],
  updatedAt: string,
): CompactionFields {
  const counts = {
    sourceMessageCount: entry.sourceMessageCount,
    compactedMessageCount: entry.compactedMessageCount,
    retainedMessageCount: entry.retainedMessageCount,
  };
  return {
    contextSummary: entry.summary,
    handoffSummary: { content: entry.summary, updatedAt, ...counts },
    compactedContext: mergeCompactedContext(session.compactedContext, {
      selectedRows: selected.map(compactedRow),
      sourceMessageCount: counts.sourceMessageCount,
      retainedMessageCount: counts.retainedMessageCount,
      session: { activity: session.activity, tasks: session.tasks, shellCwd: session.shellCwd },
      now: updatedAt,
    }),
    compactionHistory: [...session.compactionHistory.slice(-KEPT_HISTORY), entry],
  };
}

/** Writes the new session fields; on failure deletes the inline summary row again. */
export async function saveCompactedFields(
  store: CompactionStore,
  sessionId: string,
  fields: CompactionFields,
  inlineId: string,
  note: CompactionNote,
): Promise<void> {
  try {
    await store.updateSessionFields(sessionId, fields);
  } catch (error) {
    try {
      await store.deleteMessage(inlineId);
    } catch (cleanupError) {
      note('WARN', 'cleanup_incomplete', CLEANUP_INCOMPLETE_MESSAGE, {
        error: errorMessage(error),
      });
      throw new AggregateError([error, cleanupError], CLEANUP_INCOMPLETE_MESSAGE);
    }
    note('WARN', 'session_update_failed', 'Context compaction could not update the session', {
      error: errorMessage(error),
    });
    throw error;
  }
}

/**
 * Hides the summarised rows from the model; on failure puts back the `previous` session fields,
 * deletes the inline summary row and unhides the rows already hidden.
 */
export async function hideCompactedRows(
  store: CompactionStore,
  rows: readonly ConversationRow[],
  undo: { sessionId: string; previous: CompactionFields; inlineId: string },
  note: CompactionNote,
): Promise<void> {
  const marked: ConversationRow[] = [];
  try {
    for (const row of rows) {
      await store.updateMessageMetadata(row.id, {
        ...(row.metadata ?? {}),
        excludeFromContext: true,
      });
      marked.push(row);
    }
  } catch (error) {
    const failures: unknown[] = [];
    const attempt = async (step: () => Promise<void>) =>
      step().catch((undoError: unknown) => void failures.push(undoError));
    await attempt(() => store.updateSessionFields(undo.sessionId, undo.previous));
    await attempt(() => store.deleteMessage(undo.inlineId));
    for (const row of marked)
      await attempt(() => store.updateMessageMetadata(row.id, row.metadata));
    if (failures.length > 0) {
      note('WARN', 'rollback_incomplete', ROLLBACK_INCOMPLETE_MESSAGE, {
        error: errorMessage(error),
      });
      throw new AggregateError([error, ...failures], ROLLBACK_INCOMPLETE_MESSAGE);
    }
    note('WARN', 'exclude_failed', 'Context compaction could not hide the summarised messages', {
      error: errorMessage(error),
    });
    throw error;
  }
}
