// Post-message hooks: at each turn milestone the hooks that listen for it run one after another;
// each answer is handled as a command result. A failing hook is recorded and the next one runs.
import type { MessageMilestone, MessagePhase } from '../../agent';
import type { PostMessageHook } from './collect';
import { type ContributionInvoker, errorText, type FailureRecorder } from './invoke';
import { whenHolds, type WhenFacts } from './when';

export type { MessageMilestone };

/** The role whose message a milestone's `when` sees as the active one. */
export const milestoneRole = (phase: MessagePhase): 'assistant' | 'user' =>
  phase.startsWith('assistant.') ? 'assistant' : 'user';

export async function runPostMessageHooks(
  hooks: readonly PostMessageHook[],
  milestone: MessageMilestone,
  facts: WhenFacts,
  invoke: ContributionInvoker,
  recordFailure: FailureRecorder,
  handleAnswer: (hook: PostMessageHook, answer: unknown) => Promise<void>,
): Promise<void> {
  for (const hook of hooks) {
    if (!hook.phases.includes(milestone.phase) || !whenHolds(hook.when, facts)) continue;
    try {
      await handleAnswer(hook, await invoke(hook.extensionId, hook.command, [{ ...milestone }]));
    } catch (error) {
      recordFailure(hook.extensionId, 'Extension post-message hook failed.', {
        command: hook.command,
        contribution: hook.contributionId,
        phase: milestone.phase,
        error: errorText(error),
      });
    }
  }
}
