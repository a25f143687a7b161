// What a finished turn does to its conversation's working brief, and the brief a turn's prompt
// carries.
import { getAppDb } from '../data/app-db';
import type { SessionState } from '../data/session-state';
import { renderWorkingBriefPrompt } from './brief-prompt';
import { enqueueReconcile } from './reconciler-jobs';
import { isMeaningfulUserText, PRIORITY, turnCreatesBrief, turnReconcileRequest } from './turn-signals';
import {
  ensureConversationBrief,
  markBriefDirty,
  readConversationBrief,
  type LegacySeed,
  type WorkingBrief,
} from './working-briefs';

export interface FinishedTurn {
  conversationId: string;
  userText: string;
  toolCallCount: number;
  assistantSequence: number;
  sessionState: SessionState | null;
  isAgentConversation: boolean;
}

function legacySeedOf(state: SessionState | null): LegacySeed | null {
  const seed: LegacySeed = {};
  if (state?.contextSummary) seed.compaction_summary = state.contextSummary;
  if (state?.legacyDurableMemory?.length) seed.legacy_preferences = state.legacyDurableMemory;
  return Object.keys(seed).length ? seed : null;
}

async function conversationFacts(conversationId: string) {
  const db = await getAppDb();
  const [learning] = await db.select<{ learning_enabled: number }>(
    `SELECT f.learning_enabled FROM conversations c JOIN chat_folders f ON f.id = c.folder_id
     WHERE c.id = $1`,
    [conversationId],
  );
  const userRows = await db.select<{ content: string; sequence: number }>(
    `SELECT content, sequence FROM messages WHERE conversation_id = $1 AND role = 'user'`,
    [conversationId],
  );
  return { learningEnabled: learning?.learning_enabled === 1, userRows };
}

/** Marks the brief dirty and asks the reconciler for it; makes the brief when the turn is worth one. */
export async function maybeCreateOrUpdateWorkingBriefForTurn(turn: FinishedTurn): Promise<WorkingBrief | null> {
  const existing = await readConversationBrief(turn.conversationId);
  const { learningEnabled, userRows } = await conversationFacts(turn.conversationId);
  const since = existing?.last_reconciled_message_sequence ?? 0;
  const meaningful = userRows.filter((row) => isMeaningfulUserText(row.content));
  const facts = {
    userText: turn.userText,
    toolCallCount: turn.toolCallCount,
    folderLearning: learningEnabled,
    isAgentConversation: turn.isAgentConversation,
    meaningfulMessages: meaningful.length,
    meaningfulSinceReconcile: meaningful.filter((row) => row.sequence > since).length,
  };
  if (!existing && !turnCreatesBrief(facts)) return null;
  const brief = existing ?? (await ensureConversationBrief(turn.conversationId, legacySeedOf(turn.sessionState)));
  const request = turnReconcileRequest(facts);
  const dirty = await markBriefDirty(brief, request.reason, turn.assistantSequence);
  await enqueueReconcile(brief.id, {
    priority: request.priority,
    reason: request.reason,
    availableAt: new Date(Date.now() + request.delayMs),
  });
  return dirty;
}

/** Asks for a reconcile of the conversation's brief at once; nothing without a brief. */
export async function forceEnqueueConversationReconcile(conversationId: string, reason: string): Promise<void> {
  const brief = await readConversationBrief(conversationId);
  if (brief) await enqueueReconcile(brief.id, { priority: PRIORITY.forced, reason });
}

/** The "Working Brief" text of the conversation's prompt; null when there is nothing to show. */
export async function loadWorkingBriefPrompt(conversationId: string): Promise<string | null> {
  const brief = await readConversationBrief(conversationId);
  const text = brief ? renderWorkingBriefPrompt(brief.state) : '';
  return text === '' ? null : text;
}
