// Permanent compaction: older rows are summarised, hidden from the model and digested into the
// session, with a rollback when the bookkeeping fails half-way.
import type { SessionActivity } from '../../data/session-state';
import { errorMessage } from '../../lib/backend';
import { createId } from '../../data/ids';
import type { SummaryMessage } from '../../models/tasks/compaction-summary';
import type { SessionTask } from '../../tools/tasks/session-tasks';
import { isAbortError } from '../loop/cancellation';
import type { LogWriter } from '../../lib/logger';
import type { LoopPromptBudget } from '../loop/request';
import { rowMessages } from '../prompt/provider-messages';
import {
  isExcludedFromContext,
  type ConversationRow,
  type StoredToolCall,
} from '../prompt/stored-rows';
import {
  mergeCompactedContext,
  type CompactedContext,
  type CompactedRow,
} from './compacted-context';
import { estimatePromptTokens } from './token-estimate';

export type CompactionTrigger = 'auto' | 'manual';
export type CompactionPlacement = 'manual' | 'before_assistant' | 'after_assistant';
export type CompactionSkipReason = 'below_threshold' | 'no_eligible_messages' | 'empty_summary';

export const CLEANUP_INCOMPLETE_MESSAGE = 'Context compaction failed and cleanup was incomplete.';
export const ROLLBACK_INCOMPLETE_MESSAGE = 'Context compaction failed and rollback was incomplete.';
const LOG_TARGET = 'assistant.context_compaction';
const KEPT_HISTORY = 24;
const MIN_KEPT_TOKENS = 512;
const KEPT_TOKENS_MARGIN = 1200;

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

export interface ConversationCompactionInput {
  conversationId: string;
  sessionId: string;
  /** The conversation's rows in order, excluded ones included. */
  rows: readonly ConversationRow[];
  session: CompactionSession;
  /** Writes the handoff summary for the selected rows; null when there was nothing to summarise. */
  summarize: (
    rows: readonly ConversationRow[],
    previousSummary: string | null,
    signal?: AbortSignal,
  ) => Promise<string | null>;
  model: string;
  budget: LoopPromptBudget;
  estimatedPromptTokens: number;
  fixedPromptTokens: number;
  placement: CompactionPlacement;
  trigger?: CompactionTrigger;
  force?: boolean;
  calibrationFactor?: number | null;
  signal?: AbortSignal;
  store: CompactionStore;
  log?: LogWriter;
  now?: () => Date;
}

export interface InlineSummaryMessage {
  id: string;
  content: string;
  createdAt: string;
  placement: CompactionPlacement;
}

export type ConversationCompactionResult =
  | { summary: string; inlineMessage: InlineSummaryMessage; historyEntry: CompactionHistoryEntry }
  | { summary: string | null; skippedReason: CompactionSkipReason };

function rowTokens(row: ConversationRow, factor: number | null | undefined): number {
  return estimatePromptTokens({ messages: rowMessages(row), calibrationFactor: factor });
}

/** Rows to summarise: all before the second-last user row when forced, else only enough to fit. */
export function selectRowsToCompact(
  live: readonly ConversationRow[],
  options: {
    force: boolean;
    compactToTokens: number;
    fixedPromptTokens: number;
    calibrationFactor?: number | null;
  },
): ConversationRow[] {
  const userIndexes = live.flatMap((row, index) => (row.role === 'user' ? [index] : []));
  if (userIndexes.length < 2) return [];
  const boundary = userIndexes[userIndexes.length - 2]!;
  if (options.force) return live.slice(0, boundary);
  const target = Math.max(
    MIN_KEPT_TOKENS,
    options.compactToTokens - options.fixedPromptTokens - KEPT_TOKENS_MARGIN,
  );
  const tokens = live.map((row) => rowTokens(row, options.calibrationFactor));
  let kept = tokens.reduce((sum, value) => sum + value, 0);
  let count = 0;
  while (count < boundary && kept > target) kept -= tokens[count++]!;
  return live.slice(0, count);
}

/** A stored tool call as the summary and the session digest read it. */
function summaryToolCall(call: StoredToolCall) {
  return {
    name: call.name,
    status: call.status,
    input: call.input,
    result: typeof call.result === 'string' ? call.result : null,
    isError: call.isError,
  };
}

function compactedRow(row: ConversationRow): CompactedRow {
  return {
    role: row.role,
    content: row.content,
    toolCalls: (row.toolCalls ?? []).map((call) => ({
      ...summaryToolCall(call),
      metadata: call.metadata ?? null,
    })),
  };
}

export async function compactConversationContext(
  input: ConversationCompactionInput,
): Promise<ConversationCompactionResult> {
  const log = input.log ?? (() => undefined);
  const now = input.now ?? (() => new Date());
  const trigger = input.trigger ?? 'auto';
  const force = input.force === true;
  const previousSummary = input.session.contextSummary;
  const note = (
    level: 'INFO' | 'WARN',
    event: string,
    message: string,
    context: Record<string, unknown> = {},
  ) => {
    const full = {
      conversationId: input.conversationId,
      sessionId: input.sessionId,
      trigger,
      placement: input.placement,
      ...context,
    };
    log(level, LOG_TARGET, event, message, full);
    (level === 'WARN' ? console.warn : console.info)(`[context-compaction] ${message}`, full);
  };

  const live = input.rows.filter((row) => !isExcludedFromContext(row));
  if (!force && input.estimatedPromptTokens < input.budget.compactAtTokens) {
    return { summary: previousSummary, skippedReason: 'below_threshold' };
  }
  const startedAt = now().getTime();
  note('INFO', 'started', 'Context compaction started', {
    estimatedPromptTokens: input.estimatedPromptTokens,
    promptBudgetTokens: input.budget.promptBudgetTokens,
    liveMessageCount: live.length,
  });

  const selected = selectRowsToCompact(live, {
    force,
    compactToTokens: input.budget.compactToTokens,
    fixedPromptTokens: input.fixedPromptTokens,
    calibrationFactor: input.calibrationFactor,
  });
  if (selected.length === 0) {
    note('INFO', 'skipped', 'Context compaction skipped: no eligible messages');
    return { summary: previousSummary, skippedReason: 'no_eligible_messages' };
  }

  let summary: string | null;
  try {
    summary = (await input.summarize(selected, previousSummary, input.signal))?.trim() ?? null;
  } catch (error) {
    if (!isAbortError(error))
      note('WARN', 'summary_failed', 'Context compaction summary failed', {
        error: errorMessage(error),
      });
    throw error;
  }
  if (!summary) return { summary: previousSummary, skippedReason: 'empty_summary' };

  const retained = live.length - selected.length;
  const inlineId = createId();
  const { createdAt } = await input.store.createInlineSummary(input.conversationId, {
    id: inlineId,
    content: summary,
    metadata: { excludeFromContext: true, messageType: 'context_compaction' },
  });
  const historyEntry: CompactionHistoryEntry = {
    id: inlineId,
    createdAt,
    trigger,
    placement: input.placement,
    summary,
    model: input.model,
    estimatedPromptTokens: input.estimatedPromptTokens,
    promptBudgetTokens: input.budget.promptBudgetTokens,
    compactAtTokens: input.budget.compactAtTokens,
    compactToTokens: input.budget.compactToTokens,
    contextWindowTokens: input.budget.contextWindowTokens,
    sourceMessageCount: live.length,
    compactedMessageCount: selected.length,
    retainedMessageCount: retained,
    durationMs: now().getTime() - startedAt,
  };
  const updatedAt = now().toISOString();
  const previous: CompactionFields = {
    contextSummary: input.session.contextSummary,
    handoffSummary: input.session.handoffSummary,
    compactedContext: input.session.compactedContext,
    compactionHistory: input.session.compactionHistory,
  };
  const next: CompactionFields = {
    contextSummary: summary,
    handoffSummary: {
      content: summary,
      updatedAt,
      sourceMessageCount: live.length,
      compactedMessageCount: selected.length,
      retainedMessageCount: retained,
    },
    compactedContext: mergeCompactedContext(input.session.compactedContext, {
      selectedRows: selected.map(compactedRow),
      sourceMessageCount: live.length,
      retainedMessageCount: retained,
      session: {
        activity: input.session.activity,
        tasks: input.session.tasks,
        shellCwd: input.session.shellCwd,
      },
      now: updatedAt,
    }),
    compactionHistory: [...input.session.compactionHistory.slice(-KEPT_HISTORY), historyEntry],
  };

  try {
    await input.store.updateSessionFields(input.sessionId, next);
  } catch (error) {
    try {
      await input.store.deleteMessage(inlineId);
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

  const marked: ConversationRow[] = [];
  try {
    for (const row of selected) {
      await input.store.updateMessageMetadata(row.id, {
        ...(row.metadata ?? {}),
        excludeFromContext: true,
      });
      marked.push(row);
    }
  } catch (error) {
    const failures: unknown[] = [];
    const attempt = async (undo: () => Promise<void>) =>
      undo().catch((undoError: unknown) => void failures.push(undoError));
    await attempt(() => input.store.updateSessionFields(input.sessionId, previous));
    await attempt(() => input.store.deleteMessage(inlineId));
    for (const row of marked)
      await attempt(() => input.store.updateMessageMetadata(row.id, row.metadata));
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

  note('INFO', 'completed', 'Context compaction completed', {
    durationMs: historyEntry.durationMs,
    sourceMessageCount: live.length,
    compactedMessageCount: selected.length,
    retainedMessageCount: retained,
  });
  return {
    summary,
    inlineMessage: { id: inlineId, content: summary, createdAt, placement: input.placement },
    historyEntry,
  };
}

/** The rows as the compaction summary request reads them. */
export function toSummaryMessages(rows: readonly ConversationRow[]): SummaryMessage[] {
  return rows.map((row) => ({
    role: row.role === 'user' || row.role === 'tool' ? row.role : 'assistant',
    content: row.content,
    toolCalls: (row.toolCalls ?? []).map(summaryToolCall),
  }));
}
