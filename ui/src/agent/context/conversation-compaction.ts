// Permanent compaction: older rows are summarised, hidden from the model and digested into the
// session, with a rollback when the bookkeeping fails half-way.
import { errorMessage } from '../../lib/backend';
import type { LogWriter } from '../../lib/logger';
import type { SummaryMessage } from '../../models/tasks/compaction-summary';
import { isAbortError } from '../loop/cancellation';
import type { LoopPromptBudget } from '../loop/request';
import { rowMessages } from '../prompt/provider-messages';
import { isExcludedFromContext, type ConversationRow } from '../../data/stored-rows';
import { compactionNote, type CompactionNote } from './compaction-log';
import {
  compactedFields,
  currentFields,
  hideCompactedRows,
  saveCompactedFields,
  storeInlineSummary,
  summaryToolCalls,
  type CompactionHistoryEntry,
  type CompactionPlacement,
  type CompactionSession,
  type CompactionStore,
  type CompactionTrigger,
} from './compaction-storage';
import { estimatePromptTokens } from './token-estimate';

export type CompactionSkipReason = 'below_threshold' | 'no_eligible_messages' | 'empty_summary';

const MIN_KEPT_TOKENS = 512;
const KEPT_TOKENS_MARGIN = 1200;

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

/** The summary of the selected rows, trimmed; a failure other than cancelling is logged. */
async function summarizeSelected(
  input: ConversationCompactionInput,
  selected: readonly ConversationRow[],
  note: CompactionNote,
): Promise<string | null> {
  try {
    const summary = await input.summarize(selected, input.session.contextSummary, input.signal);
    return summary?.trim() ?? null;
  } catch (error) {
    if (!isAbortError(error))
      note('WARN', 'summary_failed', 'Context compaction summary failed', {
        error: errorMessage(error),
      });
    throw error;
  }
}

function historyEntry(
  input: ConversationCompactionInput,
  record: { id: string; createdAt: string; trigger: CompactionTrigger; summary: string },
  counts: { source: number; compacted: number },
  durationMs: number,
): CompactionHistoryEntry {
  return {
    id: record.id,
    createdAt: record.createdAt,
    trigger: record.trigger,
    placement: input.placement,
    summary: record.summary,
    model: input.model,
    estimatedPromptTokens: input.estimatedPromptTokens,
    promptBudgetTokens: input.budget.promptBudgetTokens,
    compactAtTokens: input.budget.compactAtTokens,
    compactToTokens: input.budget.compactToTokens,
    contextWindowTokens: input.budget.contextWindowTokens,
    sourceMessageCount: counts.source,
    compactedMessageCount: counts.compacted,
    retainedMessageCount: counts.source - counts.compacted,
    durationMs,
  };
}

export async function compactConversationContext(
  input: ConversationCompactionInput,
): Promise<ConversationCompactionResult> {
  const now = input.now ?? (() => new Date());
  const trigger = input.trigger ?? 'auto';
  const force = input.force === true;
  const previousSummary = input.session.contextSummary;
  const note = compactionNote(input.log, {
    conversationId: input.conversationId,
    sessionId: input.sessionId,
    trigger,
    placement: input.placement,
  });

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

  const summary = await summarizeSelected(input, selected, note);
  if (!summary) return { summary: previousSummary, skippedReason: 'empty_summary' };

  const { id, createdAt } = await storeInlineSummary(input.store, input.conversationId, summary);
  const entry = historyEntry(
    input,
    { id, createdAt, trigger, summary },
    { source: live.length, compacted: selected.length },
    now().getTime() - startedAt,
  );
  const previous = currentFields(input.session);
  const next = compactedFields(input.session, entry, selected, now().toISOString());
  await saveCompactedFields(input.store, input.sessionId, next, id, note);
  await hideCompactedRows(
    input.store,
    selected,
    { sessionId: input.sessionId, previous, inlineId: id },
    note,
  );

  note('INFO', 'completed', 'Context compaction completed', {
    durationMs: entry.durationMs,
    sourceMessageCount: entry.sourceMessageCount,
    compactedMessageCount: entry.compactedMessageCount,
    retainedMessageCount: entry.retainedMessageCount,
  });
  return {
    summary,
    inlineMessage: { id, content: summary, createdAt, placement: input.placement },
    historyEntry: entry,
  };
}

/**
 * The rows as the compaction summary request reads them. While tool outputs are protected, the
 * tool results are left out: they reach no model unredacted, and the summary names the calls only.
 */
export function toSummaryMessages(
  rows: readonly ConversationRow[],
  options: { withoutToolResults?: boolean } = {},
): SummaryMessage[] {
  const withoutResults = options.withoutToolResults === true;
  return rows
    .filter((row) => !(withoutResults && row.role === 'tool'))
    .map((row) => ({
      role: row.role === 'user' || row.role === 'tool' ? row.role : 'assistant',
      content: row.content,
      toolCalls: summaryToolCalls(row).map((call) =>
        withoutResults ? { ...call, result: null } : call,
      ),
    }));
}
