// The chosen assistant behaviour: which one it is, and its prompt for a turn.
import type { ContributionBase } from './collect';
import { DeadlinePassed, withinDeadline } from './deadline';
import { type ContributionInvoker, errorText, type FailureRecorder, isRecord, nonBlank } from './invoke';

export const ACTIVE_HARNESS_SETTING = 'extensions.agentHarness.active';
export const HARNESS_TIMEOUT_MS = 10_000;

/** The stored choice, in either form, as an identifier; null for the built-in behaviour. */
export function readActiveHarness(value: unknown): string | null {
  if (typeof value === 'string' && value.trim() !== '') return value.trim();
  if (isRecord(value) && typeof value.extensionId === 'string' && typeof value.contributionId === 'string') {
    return `${value.extensionId}:agentHarness:${value.contributionId}`;
  }
  return null;
}

/** The form the choice is written in. */
export function storedHarness(harness: ContributionBase | null) {
  return harness ? { extensionId: harness.extensionId, contributionId: harness.contributionId } : null;
}

/** A behaviour's answer as the prompt text; null when it is unusable. */
export function readHarnessAnswer(answer: unknown): string | null {
  if (typeof answer === 'string') return nonBlank(answer)?.trim() ?? null;
  if (!isRecord(answer)) return null;
  return (nonBlank(answer.systemPrompt) ?? nonBlank(answer.prompt) ?? nonBlank(answer.harnessPrompt))?.trim() ?? null;
}

export interface HarnessUse {
  contributionId: string;
  durationMs: number;
}

/** Calls the behaviour; its prompt on success, null (after recording a failure) otherwise. */
export async function runAgentHarness(
  harness: ContributionBase,
  context: unknown,
  invoke: ContributionInvoker,
  recordFailure: FailureRecorder,
  recordUse: (extensionId: string, use: HarnessUse) => void,
  now: () => number = Date.now,
): Promise<string | null> {
  const started = now();
  try {
    const answer = await withinDeadline(invoke(harness.extensionId, harness.command, [context]), HARNESS_TIMEOUT_MS);
    const prompt = readHarnessAnswer(answer);
    if (prompt) recordUse(harness.extensionId, { contributionId: harness.contributionId, durationMs: now() - started });
    return prompt;
  } catch (error) {
    const message = error instanceof DeadlinePassed ? 'Assistant behavior timed out.' : errorText(error);
    recordFailure(harness.extensionId, 'Extension assistant behavior failed.', {
      command: harness.command,
      contribution: harness.contributionId,
      error: message,
    });
    return null;
  }
}

/**
 * The behaviour as the turn's prompt renderer: a failure is recorded on the extension, then
 * raised, so that the turn logs it and keeps its built-in prompt.
 */
export function harnessRenderer(
  harness: ContributionBase,
  invoke: ContributionInvoker,
  recordFailure: FailureRecorder,
  recordUse: (extensionId: string, use: HarnessUse) => void,
): (context: unknown) => Promise<string | null> {
  return (context) =>
    runAgentHarness(
      harness,
      context,
      invoke,
      (extensionId, message, data) => {
        recordFailure(extensionId, message, data);
        throw new Error(String(data.error));
      },
      recordUse,
    );
}
