// Guidance of the prompt rules, added to the model's copy of the user's text once per turn.
import { evaluateTurnRules } from './evaluate-rules';
import type { TurnRule } from './turn-rule';

export interface PromptRulesInput {
  workspacePath?: string | null;
  prompt: string;
  /** The conversation had no messages before this turn. */
  sessionStarts: boolean;
  conversationId?: string;
  sessionId?: string;
}

/** The prompt followed by the guidance of every matching rule, or the prompt unchanged. */
export function applyPromptRules(rules: readonly TurnRule[], input: PromptRulesInput): string {
  const events = input.sessionStarts
    ? (['session_start', 'user_prompt_submit'] as const)
    : (['user_prompt_submit'] as const);
  const guidance = events.flatMap(
    (event) => evaluateTurnRules(rules, { ...input, event }).guidance,
  );
  if (guidance.length === 0) return input.prompt;
  const lines = guidance.map((entry) => `- ${entry.ruleName}: ${entry.guidance}`);
  return `${input.prompt}\n\nRule guidance for this turn:\n${lines.join('\n')}`;
}
