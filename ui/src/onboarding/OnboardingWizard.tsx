import { useEffect, useReducer } from 'react';
import { effectiveMode } from '../app/theme';
import { useSettingsStore } from '../data/settings-store';
import { ExtensionsStep } from './ExtensionsStep';
import { FinishStep } from './FinishStep';
import { ModelStep } from './model-step/ModelStep';
import { SignInStep } from './SignInStep';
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
    // No cloud account service in this build: a sign-in link never leaves anyone signed in.
    dispatch({ type: 'resume-sync-restore', token: resumeSyncRestoreToken, signedIn: false });
  }, [resumeSyncRestoreToken]);

  const next = () => dispatch({ type: 'next' });
  const back = () => dispatch({ type: 'back' });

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
  } else {
    screen = <SignInStep onBack={back} />;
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
