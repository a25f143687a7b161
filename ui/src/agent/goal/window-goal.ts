// Goal mode on the chat screen: the "/goal" command's cards, and after each finished turn the
// judge and the queued continuation.
import { errorMessage } from '../../lib/backend';
import type { CommandReply } from '../assistant/conversation-views';
import type { TurnQueueApi, TurnQueueItem } from '../queue/turn-queue';
import { advanceGoalAfterTurn, type AdvanceGoalInput, type GoalEngineDeps } from './advance-goal';
import { goalCard, goalRefusal } from './goal-cards';
import { changeGoal, clearGoal } from './goal-changes';
import { parseGoalCommand } from './parse-goal';
import {
  continuationMetadata,
  goalContinuationOf,
  goalOf,
  goalProgressLine,
  newGoal,
  withGoal,
  type StandingGoal,
} from './standing-goal';

export const GOAL_NEEDS_MODEL = 'Choose a provider and model before setting a goal.';
export const GOAL_WHILE_RUNNING =
  'Tarn is already running. Stop the current turn before setting a new goal.';
export const GOAL_NO_CHAT_RUNNING = 'Open a chat before using /goal.';
export const GOAL_NO_CHAT = 'Start or open a chat before using /goal.';

export const goalSetNote = (max: number) =>
  `${max}-turn budget. Tarn will keep working after each turn until the goal is done, paused, cleared, blocked, or the budget runs out.`;

export interface WindowGoalDeps extends GoalEngineDeps {
  queue: Pick<TurnQueueApi, 'snapshot' | 'remove' | 'cancelSteer'>;
  /** Queues a prompt with its metadata and has the conversation drained once it can be. */
  queueContinuation(
    conversationId: string,
    prompt: string,
    metadata: ReturnType<typeof continuationMetadata>,
  ): Promise<void>;
  setCard(conversationId: string, reply: CommandReply): void;
  showError(conversationId: string | null, message: string): void;
  warn(message: string, error?: unknown): void;
}

/** The conversation a "/goal" works on, and how it starts a turn for a new goal. */
export interface WindowGoalTarget {
  conversationId: string | null;
  sessionId: string | null;
  busy: boolean;
  hasModel: boolean;
  /** Makes sure the conversation exists with the chosen model; answers its ids. */
  ensureConversation(): Promise<{ conversationId: string; sessionId: string }>;
  /** Sends the goal text as a normal prompt of the conversation. */
  sendGoalPrompt(conversationId: string, text: string): Promise<void>;
}


const goalContent = (goal: StandingGoal) => `${goal.goal}\n${goalProgressLine(goal)}`;

function statusTitle(goal: StandingGoal | null): string {
  if (!goal) return 'No active goal';
  if (goal.status === 'paused') return 'Paused goal';
  if (goal.status === 'done') return 'Done goal';
  return 'Active goal';
}

const isGoalItemOf = (sessionId: string) => (item: TurnQueueItem) =>
  goalContinuationOf(item.metadata)?.sessionId === sessionId;

/** Deletes the conversation's queued continuations and pending steers of the session's goal. */
export async function purgeQueuedGoalPrompts(
  deps: Pick<WindowGoalDeps, 'queue' | 'warn'>,
  conversationId: string,
  sessionId: string,
): Promise<void> {
  try {
    const snapshot = await deps.queue.snapshot(conversationId);
    const ofGoal = isGoalItemOf(sessionId);
    for (const item of snapshot.queued.filter(ofGoal)) {
      await deps.queue.remove(conversationId, item.id);
    }
    for (const item of snapshot.pending_steers.filter(ofGoal)) {
      await deps.queue.cancelSteer(conversationId, item.id);
    }
  } catch (error) {
    deps.warn('[app] failed to purge queued goal prompts', error);
  }
}

export async function runWindowGoalCommand(
  deps: WindowGoalDeps,
  target: WindowGoalTarget,
  args: string,
): Promise<void> {
  const command = parseGoalCommand(args);
  const show = (reply: CommandReply) =>
    target.conversationId
      ? deps.setCard(target.conversationId, reply)
      : deps.showError(null, reply.error ?? reply.content);

  if (command.kind === 'invalid') return show(goalRefusal(command.error));
  if (command.kind === 'set') {
    if (target.busy) return show(goalRefusal(GOAL_WHILE_RUNNING));
    if (!target.hasModel) return show(goalRefusal(GOAL_NEEDS_MODEL));
    const { conversationId, sessionId } = await target.ensureConversation();
    await purgeQueuedGoalPrompts(deps, conversationId, sessionId);
    let goal: StandingGoal;
    try {
      goal = newGoal(command.goal, deps.now());
    } catch (error) {
      return deps.setCard(conversationId, goalRefusal(errorMessage(error)));
    }
    await deps.sessions.update(sessionId, (state) => withGoal(state, goal));
    deps.setCard(
      conversationId,
      goalCard('Goal set', `${goal.goal}\n${goalSetNote(goal.maxTurns)}`),
    );
    await target.sendGoalPrompt(conversationId, goal.goal);
    return;
  }

  const { conversationId, sessionId } = target;
  if (!conversationId || !sessionId) {
    return deps.showError(null, target.busy ? GOAL_NO_CHAT_RUNNING : GOAL_NO_CHAT);
  }
  if (command.kind === 'status') {
    const state = await deps.sessions.read(sessionId);
    const goal = state ? goalOf(state) : null;
    const content = goal ? goalContent(goal) : 'Set one with /goal <text>.';
    return show(goalCard(statusTitle(goal), content));
  }
  if (command.kind === 'clear') {
    const had = await clearGoal(deps.sessions, sessionId);
    await purgeQueuedGoalPrompts(deps, conversationId, sessionId);
    return show(
      had ? goalCard('Goal cleared', '') : goalCard('No active goal', 'Nothing to clear.'),
    );
  }

  const goal = await changeGoal(deps.sessions, sessionId, command, deps.now());
  if (command.kind === 'pause') {
    if (!goal) return show(goalCard('No active goal', 'Nothing to pause.'));
    await purgeQueuedGoalPrompts(deps, conversationId, sessionId);
    return show(goalCard('Goal paused', goal.goal));
  }
  if (command.kind === 'resume') {
    if (!goal) return show(goalCard('No active goal', 'Nothing to resume.'));
    return show(goalCard('Goal resumed', `${goal.goal}\nSend a prompt to continue the loop.`));
  }
  if (!goal) return show(goalCard('No active goal', 'Nothing to update.'));
  if (goal.status !== 'active') await purgeQueuedGoalPrompts(deps, conversationId, sessionId);
  const title = goal.status === 'paused' ? 'Goal paused' : 'Goal limit updated';
  return show(goalCard(title, goalContent(goal)));
}

/** Whether the conversation's queue holds a prompt or steer of the user's own. */
async function holdsUserPrompt(deps: WindowGoalDeps, conversationId: string): Promise<boolean> {
  const snapshot = await deps.queue.snapshot(conversationId);
  return [...snapshot.queued, ...snapshot.pending_steers].some(
    (item) => goalContinuationOf(item.metadata) === null,
  );
}

/**
 * After a finished turn of a chat: the user's own queued prompts come first; otherwise the goal
 * is judged, and a continuation queued while it should go on.
 */
export async function continueGoalAfterWindowTurn(
  deps: WindowGoalDeps,
  input: AdvanceGoalInput & { conversationId: string },
): Promise<void> {
  try {
    const state = await deps.sessions.read(input.sessionId);
    if (!state || goalOf(state)?.status !== 'active') return;
    if (await holdsUserPrompt(deps, input.conversationId)) return;
    const advance = await advanceGoalAfterTurn(deps, input);
    if (advance.status === 'done' && advance.goal) {
      deps.setCard(input.conversationId, goalCard('Goal done', advance.goal.goal));
    }
    if (!advance.shouldContinue || !advance.continuationPrompt || !advance.goal) return;
    if (await holdsUserPrompt(deps, input.conversationId)) return;
    await deps.queueContinuation(
      input.conversationId,
      advance.continuationPrompt,
      continuationMetadata(input.sessionId, advance.goal),
    );
  } catch (error) {
    deps.showError(input.conversationId, errorMessage(error));
  }
}
