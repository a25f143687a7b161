// A conversation's standing goal: its record in the session state, the changes the goal commands
// make to it, and the queued prompts that continue it.
import type { SessionState } from '../../data/session-state';
import { isJsonRecord } from '../../lib/json-record';

export type GoalStatus = 'active' | 'paused' | 'done';
export type GoalVerdict = 'done' | 'continue' | 'skipped';

export interface StandingGoal {
  goal: string;
  status: GoalStatus;
  turnsUsed: number;
  maxTurns: number;
  createdAt: string;
  updatedAt: string;
  lastTurnAt: string | null;
  lastVerdict: GoalVerdict | null;
  lastReason: string | null;
  pausedReason: string | null;
}

/** The budget a goal set with "/goal" gets. */
export const GOAL_TURN_BUDGET = 42;
/** The budget of a stored goal that has none. */
const STORED_GOAL_BUDGET = 20;
const EPOCH = new Date(0).toISOString();
export const USER_PAUSED = 'user-paused';

export const budgetExhausted = (used: number, max: number) =>
  `turn budget exhausted (${used}/${max})`;

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const isWhole = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value);

/** Reads a stored goal record; null when there is none or its text is blank. */
export function readStandingGoal(stored: unknown): StandingGoal | null {
  if (!isJsonRecord(stored) || typeof stored.goal !== 'string') return null;
  const goal = stored.goal.trim();
  if (goal === '') return null;
  const status: GoalStatus =
    stored.status === 'paused' || stored.status === 'done' ? stored.status : 'active';
  const verdict = stored.lastVerdict;
  return {
    goal,
    status,
    turnsUsed: isWhole(stored.turnsUsed) && stored.turnsUsed >= 0 ? stored.turnsUsed : 0,
    maxTurns: isWhole(stored.maxTurns) ? Math.max(1, stored.maxTurns) : STORED_GOAL_BUDGET,
    createdAt: textOrNull(stored.createdAt) ?? EPOCH,
    updatedAt: textOrNull(stored.updatedAt) ?? EPOCH,
    lastTurnAt: textOrNull(stored.lastTurnAt),
    lastVerdict:
      verdict === 'done' || verdict === 'continue' || verdict === 'skipped' ? verdict : null,
    lastReason: textOrNull(stored.lastReason),
    pausedReason: textOrNull(stored.pausedReason),
  };
}

export function goalOf(state: SessionState): StandingGoal | null {
  return readStandingGoal(state.goal);
}

export function withGoal(state: SessionState, goal: StandingGoal | null): SessionState {
  return { ...state, goal: goal ? { ...goal } : null };
}

export const GOAL_TEXT_EMPTY = 'Goal text is empty.';

/** A new active goal; throws on a blank text. */
export function newGoal(text: string, now: string): StandingGoal {
  const goal = text.trim();
  if (goal === '') throw new Error(GOAL_TEXT_EMPTY);
  return {
    goal,
    status: 'active',
    turnsUsed: 0,
    maxTurns: GOAL_TURN_BUDGET,
    createdAt: now,
    updatedAt: now,
    lastTurnAt: null,
    lastVerdict: null,
    lastReason: null,
    pausedReason: null,
  };
}

export function pauseGoal(goal: StandingGoal | null, now: string): StandingGoal | null {
  return goal && { ...goal, status: 'paused', pausedReason: USER_PAUSED, updatedAt: now };
}

export function resumeGoal(goal: StandingGoal | null, now: string): StandingGoal | null {
  return goal && { ...goal, status: 'active', turnsUsed: 0, pausedReason: null, updatedAt: now };
}

/**
 * A new budget: a done goal stays as it is; an active goal whose used turns reach it is paused
 * with the budget reason; a goal paused by the budget loses that reason once the budget is above
 * its used turns.
 */
export function limitGoal(
  goal: StandingGoal | null,
  maxTurns: number,
  now: string,
): StandingGoal | null {
  if (!goal || goal.status === 'done') return goal;
  const max = Math.max(1, Math.floor(maxTurns));
  const next: StandingGoal = { ...goal, maxTurns: max, updatedAt: now };
  if (goal.status === 'active' && goal.turnsUsed >= max) {
    return { ...next, status: 'paused', pausedReason: budgetExhausted(goal.turnsUsed, max) };
  }
  if (goal.status === 'paused' && goal.pausedReason?.startsWith('turn budget exhausted')) {
    if (max > goal.turnsUsed) return { ...next, pausedReason: null };
  }
  return next;
}

/** "{used}/{max} turns", with the paused reason when there is one. */
export function goalProgressLine(goal: StandingGoal): string {
  const progress = `${goal.turnsUsed}/${goal.maxTurns} turns`;
  return goal.status === 'paused' && goal.pausedReason
    ? `${progress} - ${goal.pausedReason}`
    : progress;
}

export function continuationPrompt(goal: string): string {
  return [
    '[Continuing toward your standing goal]',
    `Goal: ${goal}`,
    '',
    'Continue working toward this goal. Take the next concrete step.',
    'If you believe the goal is complete, state that clearly and stop.',
    'If you are blocked and need input from the user, say so clearly and stop.',
  ].join('\n');
}

/** The metadata of a queued prompt that continues a goal. */
export interface GoalContinuationMetadata {
  kind: 'goal';
  sessionId: string;
  goalCreatedAt: string;
  goal: string;
}

export function continuationMetadata(
  sessionId: string,
  goal: StandingGoal,
): GoalContinuationMetadata {
  return { kind: 'goal', sessionId, goalCreatedAt: goal.createdAt, goal: goal.goal };
}

/** The goal metadata of a queued item, when it carries all of it. */
export function goalContinuationOf(metadata: unknown): GoalContinuationMetadata | null {
  if (!isJsonRecord(metadata) || metadata.kind !== 'goal') return null;
  const { sessionId, goalCreatedAt, goal } = metadata;
  if (typeof sessionId !== 'string' || typeof goalCreatedAt !== 'string') return null;
  if (typeof goal !== 'string') return null;
  return { kind: 'goal', sessionId, goalCreatedAt, goal };
}

/**
 * Whether a queued item may still run: always for the user's own prompts; a continuation only
 * while its session's goal is active with the same start and text.
 */
export function isQueuedItemCurrent(metadata: unknown, goal: StandingGoal | null): boolean {
  const continuation = goalContinuationOf(metadata);
  if (!continuation) return true;
  return (
    goal !== null &&
    goal.status === 'active' &&
    goal.createdAt === continuation.goalCreatedAt &&
    goal.goal === continuation.goal
  );
}
