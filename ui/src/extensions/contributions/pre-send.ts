// Pre-send hooks: before a message leaves, each hook in order may suggest, replace or block it.
// A hook that fails or does not answer in time is recorded and skipped; the send goes on.
import type { PreSendHook } from './collect';
import { withinDeadline } from './deadline';
import { type ContributionInvoker, errorText, type FailureRecorder, isRecord, nonBlank } from './invoke';

/** How long one hook may take before the send goes on without it. */
export const PRE_SEND_HOOK_TIMEOUT_MS = 10_000;

export interface PreSendMessage {
  text: string;
  originalText: string;
  conversationId: string;
  workspacePath: string | null;
  providerId: string;
  model: string;
}

export type HookDecisionKind = 'block' | 'replace' | 'suggest';

export interface PreSendDecision {
  decision: HookDecisionKind;
  title: string;
  message: string;
  text?: string;
  extensionId: string;
  extensionName: string;
  hookId: string;
}

function decisionWord(raw: Record<string, unknown>): 'block' | 'replace' | 'suggest' | 'allow' {
  const word = raw.decision ?? raw.action ?? raw.status;
  if (word === 'transform') return 'replace';
  return word === 'block' || word === 'replace' || word === 'allow' ? word : 'suggest';
}

function capped(word: 'block' | 'replace' | 'suggest' | 'allow', hook: PreSendHook) {
  switch (hook.mode) {
    case 'observe':
      return 'allow';
    case 'suggest':
      return word === 'allow' ? 'allow' : 'suggest';
    case 'transform':
      return word === 'block' ? 'suggest' : word;
    case 'block':
      return word;
  }
}

/** A hook's answer as a decision; null when it is none. */
export function readHookDecision(answer: unknown, hook: PreSendHook): PreSendDecision | null {
  const raw = typeof answer === 'string' ? { message: answer } : isRecord(answer) ? answer : null;
  if (!raw) return null;
  const decision = capped(decisionWord(raw), hook);
  const text = nonBlank(raw.text);
  const message = nonBlank(raw.message) ?? nonBlank(raw.body) ?? nonBlank(raw.reason);
  if (decision === 'allow') return null;
  if (decision === 'replace' ? !text : !message) return null;
  return {
    decision,
    title: nonBlank(raw.title) ?? hook.title ?? hook.label ?? hook.extensionName,
    message: message ?? '',
    ...(text ? { text } : {}),
    extensionId: hook.extensionId,
    extensionName: hook.extensionName,
    hookId: hook.id,
  };
}

/** Runs the hooks one after another; the first decision ends the round. */
export async function runPreSendHooks(
  hooks: readonly PreSendHook[],
  message: PreSendMessage,
  invoke: ContributionInvoker,
  recordFailure: FailureRecorder,
  timeoutMs = PRE_SEND_HOOK_TIMEOUT_MS,
): Promise<PreSendDecision | null> {
  for (const hook of hooks) {
    let answer: unknown;
    try {
      answer = await withinDeadline(invoke(hook.extensionId, hook.command, [{ ...message }]), timeoutMs);
    } catch (error) {
      recordFailure(hook.extensionId, 'Extension pre-send hook failed.', {
        command: hook.command,
        contribution: hook.contributionId,
        error: errorText(error),
      });
      continue;
    }
    const decision = readHookDecision(answer, hook);
    if (decision) return decision;
  }
  return null;
}
