// Where the onboarding wizard is: the welcome screen, or a step of the fresh or restore path.

export type WizardPath = 'fresh' | 'restore';
export type SyncDirection = 'down' | 'up';

export interface WizardState {
  path: WizardPath | null;
  step: number;
  direction: SyncDirection | null;
  /** Set once the restore path moved from the account step on; it then no longer moves by itself. */
  advancedOnce: boolean;
  lastResumeToken: number;
}

export type WizardAction =
  | { type: 'get-started' }
  | { type: 'restore' }
  | { type: 'start-fresh' }
  | { type: 'next' }
  | { type: 'back' }
  | { type: 'choose-direction'; direction: SyncDirection }
  | { type: 'signed-in' }
  | { type: 'resume-sync-restore'; token: number; signedIn: boolean };

/** Steps per path; the last one is the finish screen. */
export const PATH_STEPS: Record<WizardPath, number> = { fresh: 3, restore: 5 };
const PROGRESS_DOTS: Record<WizardPath, number> = { fresh: 3, restore: 4 };

export const initialWizardState: WizardState = {
  path: null,
  step: 0,
  direction: null,
  advancedOnce: false,
  lastResumeToken: 0,
};

function fresh(state: WizardState): WizardState {
  return { ...state, path: 'fresh', step: 0 };
}

export function wizardReducer(state: WizardState, action: WizardAction): WizardState {
  switch (action.type) {
    case 'get-started':
    case 'start-fresh':
      return fresh(state);
    case 'restore':
      return { ...state, path: 'restore', step: 0, advancedOnce: false };
    case 'next': {
      if (state.path === null || state.step >= PATH_STEPS[state.path] - 1) return state;
      const advancedOnce = state.advancedOnce || (state.path === 'restore' && state.step === 1);
      return { ...state, step: state.step + 1, advancedOnce };
    }
    case 'back':
      if (state.step === 0) return { ...state, path: null, step: 0 };
      if (state.path === 'fresh' && state.step === 1) return { ...state, step: 0 };
      if (state.path === 'restore' && (state.step === 2 || state.step === 3)) {
        return { ...state, step: state.step - 1 };
      }
      return state;
    case 'choose-direction':
      return { ...state, direction: action.direction };
    case 'signed-in':
      return state.path === 'restore' && state.step === 0 ? { ...state, step: 1 } : state;
    case 'resume-sync-restore':
      if (action.token <= 0 || action.token === state.lastResumeToken) return state;
      return {
        ...state,
        path: 'restore',
        step: action.signedIn ? 1 : 0,
        direction: null,
        advancedOnce: false,
        lastResumeToken: action.token,
      };
  }
}

/** The progress dots of the current screen, or null where none show (welcome and finish). */
export function progressDots(state: WizardState): { count: number; current: number } | null {
  if (state.path === null) return null;
  if (state.step === PATH_STEPS[state.path] - 1) return null;
  return { count: PROGRESS_DOTS[state.path], current: state.step };
}
