import { describe, expect, it } from 'vitest';
import {
  initialWizardState,
  progressDots,
  type WizardAction,
  type WizardState,
  wizardReducer,
} from '../../src/onboarding/wizard-state';

const at = (path: WizardState['path'], step: number, extra: Partial<WizardState> = {}): WizardState => ({
  ...initialWizardState,
  path,
  step,
  ...extra,
});

describe('wizard moves', () => {
  it.each<[string, WizardState, WizardAction, Partial<WizardState>]>([
    ['Get Started opens the model step', at(null, 0), { type: 'get-started' }, { path: 'fresh', step: 0 }],
    ['Restore opens sign-in', at(null, 0, { advancedOnce: true }), { type: 'restore' }, { path: 'restore', step: 0, advancedOnce: false }],
    ['back from the model step is the welcome screen', at('fresh', 0), { type: 'back' }, { path: null }],
    ['back from extensions is the model step', at('fresh', 1), { type: 'back' }, { path: 'fresh', step: 0 }],
    ['back from direction is the account step', at('restore', 2), { type: 'back' }, { step: 1 }],
    ['back from the run step is direction', at('restore', 3), { type: 'back' }, { step: 2 }],
    ['back from sign-in is the welcome screen', at('restore', 0), { type: 'back' }, { path: null, step: 0 }],
    ['the account step has no back', at('restore', 1), { type: 'back' }, { path: 'restore', step: 1 }],
    ['start fresh leaves the restore path', at('restore', 1), { type: 'start-fresh' }, { path: 'fresh', step: 0 }],
    ['next moves on in the fresh path', at('fresh', 1), { type: 'next' }, { step: 2 }],
    ['the finish screen is the last step', at('fresh', 2), { type: 'next' }, { step: 2 }],
    ['leaving the account step sets advanced-once', at('restore', 1), { type: 'next' }, { step: 2, advancedOnce: true }],
    ['a signed-in user leaves sign-in', at('restore', 0), { type: 'signed-in' }, { step: 1 }],
    ['signed-in elsewhere changes nothing', at('fresh', 1), { type: 'signed-in' }, { path: 'fresh', step: 1 }],
  ])('%s', (_, state, action, expected) => {
    expect(wizardReducer(state, action)).toMatchObject(expected);
  });
});

describe('sign-in links while onboarding shows', () => {
  it('open the account step for a signed-in user, once per token', () => {
    const from = at('fresh', 1, { direction: 'up', advancedOnce: true });
    const opened = wizardReducer(from, { type: 'resume-sync-restore', token: 1, signedIn: true });
    expect(opened).toEqual({ path: 'restore', step: 1, direction: null, advancedOnce: false, lastResumeToken: 1 });
    const moved = wizardReducer(opened, { type: 'start-fresh' });
    expect(wizardReducer(moved, { type: 'resume-sync-restore', token: 1, signedIn: true })).toBe(moved);
    expect(wizardReducer(moved, { type: 'resume-sync-restore', token: 2, signedIn: false })).toMatchObject({
      path: 'restore',
      step: 0,
    });
  });

  it('ignore the token 0', () => {
    expect(wizardReducer(initialWizardState, { type: 'resume-sync-restore', token: 0, signedIn: true })).toBe(
      initialWizardState,
    );
  });
});

describe('progress dots', () => {
  it.each<[WizardState, ReturnType<typeof progressDots>]>([
    [at(null, 0), null],
    [at('fresh', 0), { count: 3, current: 0 }],
    [at('fresh', 1), { count: 3, current: 1 }],
    [at('fresh', 2), null],
    [at('restore', 3), { count: 4, current: 3 }],
    [at('restore', 4), null],
  ])('%j shows %j', (state, dots) => {
    expect(progressDots(state)).toEqual(dots);
  });
});
