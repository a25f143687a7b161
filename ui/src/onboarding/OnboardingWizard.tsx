import { useCallback, useEffect, useReducer } from 'react';
import { useCloudAccount } from '../account';
import { effectiveMode } from '../data/theme';
import { useSettingsStore } from '../data/settings-store';
import { ExtensionsStep } from './ExtensionsStep';
import { FinishStep } from './FinishStep';
import { ModelStep } from './model-step/ModelStep';
import { AccountStep } from './restore/AccountStep';
import { DirectionStep } from './restore/DirectionStep';
import { RestoreSignInStep } from './restore/RestoreSignInStep';
import { RunStep } from './restore/RunStep';
import { WelcomeStep } from './WelcomeStep';
import { initialWizardState, progressDots, type WizardState, wizardReducer } from './wizard-state';

function ProgressDots({ state }: { state: WizardState }) {
  const dots = progressDots(state);
  if (!dots) return null;
  return (
    <ol className="progress-dots" aria-label="Progress">
      {Array.from({ length: dots.count }, (_, index) => (
        <li
          key={index}
          className={index === dots.current ? 'current' : index < dots.current ? 'done' : 'later'}
        />
      ))}
    </ol>
  );
}

function ModeSwitch() {
  const theme = useSettingsStore((state) => state.theme);
  const setThemeMode = useSettingsStore((state) => state.setThemeMode);
  const dark = effectiveMode(theme) === 'dark';
  return (
    <button
      type="button"
      className="mode-switch"
      onClick={() => void setThemeMode(dark ? 'light' : 'dark').catch(() => undefined)}
    >
      {dark ? 'Switch to light mode' : 'Switch to dark mode'}
    </button>
  );
}

export interface OnboardingWizardProps {
  onComplete: () => void;
  /** Raised by sign-in deep links while onboarding shows; 0 until the first. */
  resumeSyncRestoreToken?: number;
}

export function OnboardingWizard({ onComplete, resumeSyncRestoreToken = 0 }: OnboardingWizardProps) {
  const [state, dispatch] = useReducer(wizardReducer, initialWizardState);

  useEffect(() => {
    const signedIn = useCloudAccount.getState().user !== null;
    dispatch({ type: 'resume-sync-restore', token: resumeSyncRestoreToken, signedIn });
  }, [resumeSyncRestoreToken]);

  const next = useCallback(() => dispatch({ type: 'next' }), []);
  const back = () => dispatch({ type: 'back' });
  const signedIn = useCallback(() => dispatch({ type: 'signed-in' }), []);
  const startFresh = useCallback(() => dispatch({ type: 'start-fresh' }), []);

  let screen;
  if (state.path === null) {
    screen = (
      <WelcomeStep
        onGetStarted={() => dispatch({ type: 'get-started' })}
        onRestore={() => dispatch({ type: 'restore' })}
      />
    );
  } else if (state.path === 'fresh') {
    screen =
      state.step === 0 ? (
        <ModelStep onContinue={next} onBack={back} />
      ) : state.step === 1 ? (
        <ExtensionsStep onContinue={next} onBack={back} />
      ) : (
        <FinishStep path="fresh" onComplete={onComplete} />
      );
  } else if (state.step === 0) {
    screen = <RestoreSignInStep onSignedIn={signedIn} onStartFresh={startFresh} />;
  } else if (state.step === 1) {
    screen = <AccountStep advancedOnce={state.advancedOnce} onReady={next} onStartFresh={startFresh} />;
  } else if (state.step === 2) {
    screen = (
      <DirectionStep
        direction={state.direction}
        onChoose={(direction) => dispatch({ type: 'choose-direction', direction })}
        onBack={back}
        onNext={next}
      />
    );
  } else if (state.step === 3 && state.direction) {
    screen = <RunStep direction={state.direction} onBack={back} onDone={next} />;
  } else {
    screen = <FinishStep path="restore" onComplete={onComplete} />;
  }

  return (
    <div className="onboarding" data-screen="onboarding">
      <div className="onboarding-titlebar" data-drag-region>
        <ProgressDots state={state} />
        <ModeSwitch />
      </div>
      {screen}
    </div>
  );
}
