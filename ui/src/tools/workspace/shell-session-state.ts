// What a shell call leaves in its session's stored state: the folder the shell is in now and the
// running Context Saver totals.
import { updateConversationSessionState } from '../../data/conversation-session';
import type { ContextSaverSavings, SessionState } from '../../data/session-state';
import { finiteOrZero as count } from '../../lib/json-record';

export interface ShellCallOutcome {
  cwd: string | null;
  /** The backend's `context_saver` record of a host call. */
  contextSaver: Record<string, unknown> | null;
}

/** The totals with one call's estimates added. */
export function addContextSaverEstimates(
  totals: ContextSaverSavings,
  stats: Record<string, unknown>,
): ContextSaverSavings {
  return {
    optimizedCommands: totals.optimizedCommands + count(stats.optimized_commands),
    estimatedInputTokens: totals.estimatedInputTokens + count(stats.estimated_input_tokens),
    estimatedOutputTokens: totals.estimatedOutputTokens + count(stats.estimated_output_tokens),
    estimatedSavedTokens: totals.estimatedSavedTokens + count(stats.estimated_saved_tokens),
  };
}

export function stateAfterShellCall(state: SessionState, outcome: ShellCallOutcome): SessionState {
  return {
    ...state,
    shell: outcome.cwd ? { cwd: outcome.cwd } : state.shell,
    contextSaver: outcome.contextSaver
      ? addContextSaverEstimates(state.contextSaver, outcome.contextSaver)
      : state.contextSaver,
  };
}

export type ShellStateWriter = (sessionId: string, outcome: ShellCallOutcome) => Promise<void>;

export const storeShellOutcome: ShellStateWriter = async (sessionId, outcome) => {
  if (!outcome.cwd && !outcome.contextSaver) return;
  await updateConversationSessionState(sessionId, (state) => stateAfterShellCall(state, outcome));
};
