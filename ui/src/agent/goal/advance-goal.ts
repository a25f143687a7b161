// After a turn: judge the answer against the session's goal and count the turn; the goal ends,
// pauses on its budget, or asks for the next turn.
import type { SessionState } from '../../data/session-state';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { JudgeGoal } from './judge';
import {
  budgetExhausted,
  continuationPrompt,
  goalOf,
  withGoal,
  type GoalVerdict,
  type StandingGoal,
} from './standing-goal';

/** Reads and changes session states; `update` reads, changes and writes in one step. */
export interface GoalSessions {
  read(sessionId: string): Promise<SessionState | null>;
  update(sessionId: string, change: (state: SessionState) => SessionState): Promise<SessionState>;
}

export interface GoalEngineDeps {
  sessions: GoalSessions;
  judge: JudgeGoal;
  now(): string;
}

export interface AdvanceGoalInput {
  sessionId: string;
  answer: string;
  provider: ProviderConfig;
  model: string;
  conversationId?: string;
}

export interface GoalAdvance {
  status: 'inactive' | 'done' | 'paused' | 'active';
  goal: StandingGoal | null;
  shouldContinue: boolean;
  continuationPrompt: string | null;
  verdict: GoalVerdict | null;
  reason: string | null;
  message: string;
}

const inactive = (message: string, goal: StandingGoal | null = null): GoalAdvance => ({
  status: 'inactive',
  goal,
  shouldContinue: false,
  continuationPrompt: null,
  verdict: null,
  reason: null,
  message,
});

export async function advanceGoalAfterTurn(
  deps: GoalEngineDeps,
  input: AdvanceGoalInput,
): Promise<GoalAdvance> {
  const state = await deps.sessions.read(input.sessionId);
  const judged = state ? goalOf(state) : null;
  if (!judged || judged.status !== 'active') return inactive('No active goal.');
  const { verdict, reason } = await deps.judge({
    goal: judged.goal,
    answer: input.answer,
    provider: input.provider,
    model: input.model,
    sessionId: input.sessionId,
    conversationId: input.conversationId,
  });

  let advance: GoalAdvance = inactive('Goal changed before the judge finished.');
  await deps.sessions.update(input.sessionId, (current) => {
    const goal = goalOf(current);
    if (
      !goal ||
      goal.status !== 'active' ||
      goal.createdAt !== judged.createdAt ||
      goal.goal !== judged.goal
    ) {
      return current;
    }
    const now = deps.now();
    const counted: StandingGoal = {
      ...goal,
      turnsUsed: goal.turnsUsed + 1,
      lastTurnAt: now,
      lastVerdict: verdict,
      lastReason: reason,
      updatedAt: now,
    };
    const base = { verdict, reason, continuationPrompt: null, shouldContinue: false };
    if (verdict === 'done') {
      advance = { ...base, status: 'done', goal: counted, message: `Goal achieved: ${reason}` };
      return withGoal(current, null);
    }
    const used = counted.turnsUsed;
    const max = counted.maxTurns;
    if (used >= max) {
      const paused: StandingGoal = {
        ...counted,
        status: 'paused',
        pausedReason: budgetExhausted(used, max),
      };
      advance = {
        ...base,
        status: 'paused',
        goal: paused,
        message: `Goal paused after ${used}/${max} turns. Use /goal resume to keep going, or /goal clear to stop.`,
      };
      return withGoal(current, paused);
    }
    advance = {
      ...base,
      status: 'active',
      goal: counted,
      shouldContinue: true,
      continuationPrompt: continuationPrompt(counted.goal),
      message: `Continuing toward goal (${used}/${max}): ${reason}`,
    };
    return withGoal(current, counted);
  });
  return advance;
}
