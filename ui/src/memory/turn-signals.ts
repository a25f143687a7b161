// What a finished turn says about its working brief: whether it is worth one, how soon the
// reconciler should run and why.

export const PRIORITY = { idle: 10, threshold: 40, urgent: 80, forced: 100 } as const;
export const IDLE_DELAY_MS = 45_000;

const EXPLICIT_SIGNAL =
  /\b(?:remember this|save to memory|save this to memory|keep this|remember that|please remember)\b/i;

/** At least 16 characters, no command, and at least 4 words or 28 characters. */
export function isMeaningfulUserText(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.length < 16 || trimmed.startsWith('/')) return false;
  return trimmed.split(/\s+/).length >= 4 || trimmed.length >= 28;
}

export function hasExplicitMemorySignal(text: string): boolean {
  return EXPLICIT_SIGNAL.test(text);
}

export interface TurnFacts {
  userText: string;
  toolCallCount: number;
  folderLearning: boolean;
  isAgentConversation: boolean;
  /** Meaningful user messages of the whole conversation. */
  meaningfulMessages: number;
  /** Meaningful user messages after the last reconciled sequence. */
  meaningfulSinceReconcile: number;
}

export interface ReconcileRequest {
  priority: number;
  delayMs: number;
  reason: string;
}

/** Whether a conversation without a brief gets one from this turn. */
export function turnCreatesBrief(facts: TurnFacts): boolean {
  const meaningful = isMeaningfulUserText(facts.userText);
  return (
    hasExplicitMemorySignal(facts.userText) ||
    facts.toolCallCount > 0 ||
    (facts.folderLearning && meaningful) ||
    (facts.isAgentConversation && meaningful) ||
    facts.meaningfulMessages >= 2
  );
}

export function turnReconcileRequest(facts: TurnFacts): ReconcileRequest {
  const explicit = hasExplicitMemorySignal(facts.userText);
  const learning = facts.folderLearning && isMeaningfulUserText(facts.userText);
  const tools = facts.toolCallCount > 0;
  const reason = explicit
    ? 'explicit-memory-signal'
    : tools
      ? 'tool-milestone'
      : learning
        ? 'folder-learning'
        : 'meaningful-turn';
  if (explicit) return { priority: PRIORITY.urgent, delayMs: 0, reason };
  if (learning || tools || facts.meaningfulSinceReconcile >= 4) {
    return { priority: PRIORITY.threshold, delayMs: 0, reason };
  }
  return { priority: PRIORITY.idle, delayMs: IDLE_DELAY_MS, reason };
}

/** `list` with `added` appended, repeats removed, first places kept. */
export function withReason(list: readonly string[], added: string): string[] {
  return [...new Set([...list, added])];
}
