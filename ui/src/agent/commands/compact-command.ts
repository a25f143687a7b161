// The "/compact" command: the conversation's older messages summarised now, on the window's card
// or as an agent's reply.
import { errorMessage } from '../../lib/backend';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { CommandReply, CompactionCard } from '../assistant/conversation-views';
import { isAbortError } from '../loop/cancellation';
import type { ManualCompactionResult } from '../session/manual-compaction';

export const COMPACT_NO_CHAT = 'Start or open a chat before using /compact.';
export const COMPACT_NEEDS_MODEL = 'Choose a provider and model before using /compact.';
export const AGENT_COMPACT_NO_CONVERSATION = 'No active conversation is available to compact yet.';

const SAVED = [
  'Older messages were summarized for future replies.',
  'The saved summary is visible inline in chat and in Activity.',
];
const NOTHING = 'Nothing needed summarizing yet.';
const NOT_ENOUGH_HISTORY = 'waits until there is enough older history to summarize.';
const NO_SUMMARY = 'No useful summary was produced, so the chat was left unchanged.';
const STOPPED = 'Context summarization was stopped. The chat was left unchanged.';
const progressText = (product: string) =>
  `${product} is summarizing older messages. You can keep typing, but sending is paused until this finishes.`;

/** The window says "Tarn", an agent's reply "Vesk Tarn". */
interface Voice {
  product: string;
  /** Joins the two sentences of an unchanged context. */
  join: string;
}
const WINDOW_VOICE: Voice = { product: 'Tarn', join: '\n' };
const AGENT_VOICE: Voice = { product: 'Vesk Tarn', join: ' ' };

export function compactionCard(result: ManualCompactionResult): CompactionCard {
  return {
    state: result.compacted ? 'completed' : 'skipped',
    compactedMessageCount: result.historyEntry?.compactedMessageCount ?? 0,
    retainedMessageCount: result.historyEntry?.retainedMessageCount ?? result.liveMessageCount,
    liveMessageCount: result.liveMessageCount,
    estimatedPromptTokens: result.estimatedPromptTokens,
    promptBudgetTokens: result.promptBudgetTokens,
    compactAtTokens: result.compactAtTokens,
    compactToTokens: result.compactToTokens,
    contextWindowTokens: result.contextWindowTokens,
    skippedReason: result.skippedReason,
  };
}

/** The card and the text of a finished compaction. */
function outcome(result: ManualCompactionResult, voice: Voice): { title: string; text: string } {
  if (result.compacted) return { title: 'Context summary saved', text: SAVED.join('\n') };
  const why =
    result.skippedReason === 'no_eligible_messages'
      ? `${voice.product} ${NOT_ENOUGH_HISTORY}`
      : NO_SUMMARY;
  return { title: 'Context unchanged', text: `${NOTHING}${voice.join}${why}` };
}

/** The end of a compaction that did not finish: stopped, or failed with its error. */
function failure(error: unknown): CommandReply {
  if (isAbortError(error)) {
    return { command: 'compact', title: 'Context summary stopped', content: STOPPED };
  }
  return {
    command: 'compact',
    title: 'Context summary failed',
    content: '',
    error: errorMessage(error),
  };
}

export interface WindowCompactDeps {
  setCard(conversationId: string, reply: CommandReply): void;
  showNotice(message: string): void;
  /** Runs the work as the conversation's turn, stopped by its stop button. */
  holdConversation<T>(
    conversationId: string,
    work: (signal: AbortSignal) => Promise<T>,
  ): Promise<T>;
  compact(
    conversationId: string,
    chosen: { provider: ProviderConfig; model: string },
    signal: AbortSignal,
  ): Promise<ManualCompactionResult>;
  reloadMessages(conversationId: string): Promise<void>;
}

export async function runWindowCompact(
  deps: WindowCompactDeps,
  target: {
    conversationId: string | null;
    model: { provider: ProviderConfig; model: string } | null;
  },
): Promise<void> {
  const { conversationId, model } = target;
  if (!conversationId) return deps.showNotice(COMPACT_NO_CHAT);
  const card = (reply: Omit<CommandReply, 'command'>) =>
    deps.setCard(conversationId, { command: 'compact', ...reply });
  if (!model) return card({ title: 'Context summary', content: '', error: COMPACT_NEEDS_MODEL });

  card({
    title: 'Context summary',
    content: progressText(WINDOW_VOICE.product),
    isStreaming: true,
    compaction: { state: 'running' },
  });
  let reply: CommandReply;
  try {
    const result = await deps.holdConversation(conversationId, (signal) =>
      deps.compact(conversationId, model, signal),
    );
    const { title, text } = outcome(result, WINDOW_VOICE);
    reply = { command: 'compact', title, content: text, compaction: compactionCard(result) };
  } catch (error) {
    reply = failure(error);
  }
  await deps.reloadMessages(conversationId).catch(() => undefined);
  deps.setCard(conversationId, reply);
}

/** An agent's answer to "/compact": the reply text and the card of a local prompt. */
export interface AgentCompactAnswer {
  content: string;
  card: CommandReply;
}

export const AGENT_COMPACT_PROGRESS: CommandReply = {
  command: 'compact',
  title: 'Context summary',
  content: progressText(AGENT_VOICE.product),
  isStreaming: true,
  compaction: { state: 'running' },
};

/** Runs the agent's compaction; a refusal or failure is answered, never thrown. */
export async function agentCompactAnswer(
  run: () => Promise<ManualCompactionResult>,
): Promise<AgentCompactAnswer> {
  try {
    const result = await run();
    const { title, text } = outcome(result, AGENT_VOICE);
    return {
      content: text,
      card: { command: 'compact', title, content: text, compaction: compactionCard(result) },
    };
  } catch (error) {
    const card = failure(error);
    return { content: card.error ?? card.content, card };
  }
}

/** An agent's refusal, with the card showing it as its error. */
export function agentCompactRefusal(message: string): AgentCompactAnswer {
  return {
    content: message,
    card: { command: 'compact', title: 'Context summary', content: '', error: message },
  };
}
