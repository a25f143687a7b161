import { useState } from 'react';
import { errorMessage } from '../lib/backend';
import { setSetting } from '../data/settings';
import type { WizardPath } from './wizard-state';

export function FinishStep({ path, onComplete }: { path: WizardPath; onComplete: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const finish = async () => {
    setBusy(true);
    try {
      await setSetting('onboarding_complete', true);
      onComplete();
    } catch (failure) {
      setError(errorMessage(failure));
      setBusy(false);
    }
  };
  const restored = path === 'restore';
  return (
    <section className="onboarding-step finish-step" data-step="finish">
      <div className="celebration" aria-hidden="true" />
      <h1>{restored ? 'Welcome back' : "You're in"}</h1>
      <p>
        {restored
          ? 'Your data has been restored. Everything is right where you left it.'
          : "Your workspace is ready. Create your first agent when you're ready, and add channels along the way."}
        <br />
        Tweak anything anytime from Settings.
      </p>
      {error && <p className="form-error">{error}</p>}
      <button type="button" className="primary" disabled={busy} onClick={finish}>
        Let's Go
      </button>
      <p className="muted">Tip: Ctrl+N for new chat · Ctrl+, for settings</p>
    </section>
  );
}
