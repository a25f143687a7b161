// What the run dialog decides before it starts a run: where it goes and whether it may start.
import { type BotRecord, isBotRunning } from '../agents';
import type { PlaybookInput } from './playbook-manifest';
import { hasInputErrors, validatePlaybookInputs } from './playbook-prompts';

export type RunDestination = 'current' | 'new' | 'agent';

export const FIX_INPUTS_TEXT = 'Fix the highlighted inputs before running.';
export const START_AGENT_TEXT = 'Start an agent first, or run this playbook in a chat.';

/** The values the dialog starts with: each input's default. */
export function initialValues(inputs: readonly PlaybookInput[]): Record<string, string> {
  return Object.fromEntries(inputs.map((input) => [input.key, input.defaultValue ?? '']));
}

export function runningAgents(bots: readonly BotRecord[]): BotRecord[] {
  return bots.filter(isBotRunning);
}

/** Why the run cannot start, with the inputs' errors to highlight; null when it can. */
export function runRefusal(
  inputs: readonly PlaybookInput[],
  values: Readonly<Record<string, string>>,
  destination: RunDestination,
  agents: readonly BotRecord[],
): { text: string; errorsByKey: Record<string, string> } | null {
  const validated = validatePlaybookInputs(inputs, values);
  if (hasInputErrors(validated)) return { text: FIX_INPUTS_TEXT, errorsByKey: validated.errorsByKey };
  if (destination === 'agent' && agents.length === 0) return { text: START_AGENT_TEXT, errorsByKey: {} };
  return null;
}
