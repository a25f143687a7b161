// The "/goal" forms that change a session's goal in place, shared by chats and agents.
import type { GoalSessions } from './advance-goal';
import type { GoalCommand } from './parse-goal';
import {
  goalOf,
  limitGoal,
  pauseGoal,
  resumeGoal,
  withGoal,
  type StandingGoal,
} from './standing-goal';

/** Removes the session's goal; whether it had one. */
export async function clearGoal(sessions: GoalSessions, sessionId: string): Promise<boolean> {
  let had = false;
  await sessions.update(sessionId, (state) => {
    had = goalOf(state) !== null;
    return withGoal(state, null);
  });
  return had;
}

/** Pauses, resumes or limits the session's goal; the changed goal, or null when it has none. */
export async function changeGoal(
  sessions: GoalSessions,
  sessionId: string,
  command: Extract<GoalCommand, { kind: 'pause' | 'resume' | 'limit' }>,
  now: string,
): Promise<StandingGoal | null> {
  let changed: StandingGoal | null = null;
  await sessions.update(sessionId, (state) => {
    const goal = goalOf(state);
    if (command.kind === 'pause') changed = pauseGoal(goal, now);
    else if (command.kind === 'resume') changed = resumeGoal(goal, now);
    else changed = limitGoal(goal, command.maxTurns, now);
    return changed ? withGoal(state, changed) : state;
  });
  return changed;
}
