// Goal mode for agents: the "/goal" command's chat replies, the goal prompts in the agent's
// backend queue, and the continuation after each of the agent's turns.
import type { CommandReply } from '../assistant/conversation-views';
import { advanceGoalAfterTurn, type AdvanceGoalInput, type GoalEngineDeps } from './advance-goal';
import { goalCard, goalRefusal } from './goal-cards';
import { changeGoal, clearGoal } from './goal-changes';
import { parseGoalCommand } from './parse-goal';
import {
  continuationMetadata,
  goalOf,
  goalProgressLine,
  newGoal,
  withGoal,
  type GoalContinuationMetadata,
  type StandingGoal,
} from './standing-goal';

/** A prompt for the agent's backend queue (`enqueue_bot_prompt`). */
export interface AgentQueuedPrompt {
  botId: string;
  prompt: string;
  sender: string | null;
  senderName: string | null;
  channelId: string | null;
  chatId: string | null;
  conversationId: string | null;
  metadata: GoalContinuationMetadata;
}

/** The agent queue commands goal mode uses. */
export interface AgentGoalBackend {
  /** Answers whether the backend queued it. */
  enqueue(prompt: AgentQueuedPrompt): Promise<boolean>;
  purgeGoalPrompts(botId: string, conversationId: string, sessionId: string): Promise<void>;
  hasPendingUserPrompt(botId: string): Promise<boolean>;
}

export interface AgentGoalDeps extends GoalEngineDeps {
  backend: AgentGoalBackend;
  /** After a goal prompt was queued: raise the drain's pending signal, or drain the agent. */
  queued(botId: string, accepted: boolean): void;
  /** Shows a session's change in the window, when it is on screen. */
  refreshSession?(sessionId: string): void;
  warn(message: string, error?: unknown): void;
}

/** Who a goal prompt comes from and where its replies go. */
export interface AgentGoalOrigin {
  botId: string;
  sender: string | null;
  senderName: string | null;
  channelId: string | null;
  chatId: string | null;
}

export interface AgentGoalConversation {
  conversationId: string;
  sessionId: string;
}

export interface AgentGoalRequest extends AgentGoalOrigin {
  args: string;
  /** The conversation the command works on (the active one, else the scope's); null: none yet. */
  conversation: AgentGoalConversation | null;
  hasModel: boolean;
  /** The active conversation, or the scope's made now with the goal text as its title seed. */
  conversationForGoal(goal: string): Promise<AgentGoalConversation>;
}

export interface AgentGoalReply {
  content: string;
  conversationId?: string;
  card?: CommandReply;
}

export const AGENT_NEEDS_MODEL =
  'This agent does not have a model yet. Use /model use <model_id> or /model list first.';
const NO_CONVERSATION = 'No active conversation is available for /goal yet.';


async function purge(deps: AgentGoalDeps, botId: string, target: AgentGoalConversation) {
  try {
    await deps.backend.purgeGoalPrompts(botId, target.conversationId, target.sessionId);
  } catch (error) {
    deps.warn('[bot-processor] failed to purge queued goal prompts', error);
  }
}

async function queueGoalPrompt(
  deps: AgentGoalDeps,
  origin: AgentGoalOrigin,
  target: AgentGoalConversation,
  prompt: string,
  goal: StandingGoal,
): Promise<void> {
  const accepted = await deps.backend.enqueue({
    botId: origin.botId,
    sender: origin.sender,
    senderName: origin.senderName,
    channelId: origin.channelId,
    chatId: origin.chatId,
    prompt,
    conversationId: target.conversationId,
    metadata: continuationMetadata(target.sessionId, goal),
  });
  deps.queued(origin.botId, accepted);
}

function reply(content: string, target: AgentGoalConversation | null, title: string) {
  return {
    content,
    ...(target ? { conversationId: target.conversationId } : {}),
    card: goalCard(title, content),
  };
}

export async function runAgentGoalCommand(
  deps: AgentGoalDeps,
  request: AgentGoalRequest,
): Promise<AgentGoalReply> {
  const command = parseGoalCommand(request.args);
  if (command.kind === 'invalid') {
    return { content: command.error, card: goalRefusal(command.error) };
  }
  const target = request.conversation;
  if (command.kind === 'status') {
    const state = target ? await deps.sessions.read(target.sessionId) : null;
    const goal = state ? goalOf(state) : null;
    if (!goal) return reply('Set one with /goal <text>.', target, 'No active goal');
    const title = { paused: 'Paused goal', done: 'Done goal', active: 'Active goal' }[goal.status];
    return reply(`${goal.goal}\n${goalProgressLine(goal)}`, target, title);
  }
  if (command.kind === 'set') {
    if (!request.hasModel) {
      return { content: AGENT_NEEDS_MODEL, card: goalRefusal(AGENT_NEEDS_MODEL) };
    }
    const conversation = await request.conversationForGoal(command.goal);
    await purge(deps, request.botId, conversation);
    const goal = newGoal(command.goal, deps.now());
    await deps.sessions.update(conversation.sessionId, (state) => withGoal(state, goal));
    await queueGoalPrompt(deps, request, conversation, goal.goal, goal);
    const note =
      'Tarn will keep working after each turn until the goal is done, paused, cleared, blocked, or the budget runs out.';
    return {
      content: `Goal set (${goal.maxTurns}-turn budget): ${goal.goal}\n${note}`,
      conversationId: conversation.conversationId,
      card: goalCard('Goal set', `${goal.goal}\n${goal.maxTurns}-turn budget. ${note}`),
    };
  }
  if (!target) return { content: NO_CONVERSATION, card: goalRefusal(NO_CONVERSATION) };

  if (command.kind === 'clear') {
    const had = await clearGoal(deps.sessions, target.sessionId);
    await purge(deps, request.botId, target);
    return had
      ? { ...reply('Goal cleared.', target, 'Goal cleared'), card: goalCard('Goal cleared', '') }
      : reply('No active goal.', target, 'No active goal');
  }

  const goal = await changeGoal(deps.sessions, target.sessionId, command, deps.now());
  if (command.kind === 'pause') {
    if (!goal) return reply('No goal set.', target, 'No active goal');
    await purge(deps, request.botId, target);
    return {
      ...reply(`Goal paused: ${goal.goal}`, target, 'Goal paused'),
      card: goalCard('Goal paused', goal.goal),
    };
  }
  if (command.kind === 'resume') {
    if (!goal) return reply('No goal to resume.', target, 'No active goal');
    const resumed = `${goal.goal}\nSend a prompt to continue the loop.`;
    return {
      ...reply(`Goal resumed: ${resumed}`, target, 'Goal resumed'),
      card: goalCard('Goal resumed', resumed),
    };
  }
  if (!goal) return reply('No active goal.', target, 'No active goal');
  if (goal.status !== 'active') await purge(deps, request.botId, target);
  const progress = `${goal.turnsUsed}/${goal.maxTurns} turns`;
  const paused = goal.status === 'paused';
  return {
    content: `${paused ? 'Goal paused' : 'Goal limit updated'}: ${progress} - ${goal.goal}`,
    conversationId: target.conversationId,
    card: goalCard(
      paused ? 'Goal paused' : 'Goal limit updated',
      `${goal.goal}\n${goalProgressLine(goal)}`,
    ),
  };
}

/**
 * After each of the agent's turns: unless the answer is blank or the user has a prompt waiting,
 * judge the goal and queue the continuation while it should go on.
 */
export async function continueAgentGoalAfterTurn(
  deps: AgentGoalDeps,
  origin: AgentGoalOrigin,
  input: AdvanceGoalInput & { conversationId: string },
): Promise<void> {
  if (input.answer.trim() === '') return;
  const userWaiting = async () => {
    try {
      return await deps.backend.hasPendingUserPrompt(origin.botId);
    } catch (error) {
      deps.warn('[bot-processor] failed to inspect queued bot prompts', error);
      return false;
    }
  };
  if (await userWaiting()) return;
  const advance = await advanceGoalAfterTurn(deps, input);
  deps.refreshSession?.(input.sessionId);
  if (!advance.shouldContinue || !advance.continuationPrompt || !advance.goal) return;
  if (await userWaiting()) return;
  try {
    await queueGoalPrompt(
      deps,
      origin,
      { conversationId: input.conversationId, sessionId: input.sessionId },
      advance.continuationPrompt,
      advance.goal,
    );
  } catch (error) {
    deps.warn('[bot-processor] failed to queue goal continuation', error);
  }
}
