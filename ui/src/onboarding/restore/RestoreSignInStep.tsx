// The restore path's first step: sign in to the cloud account, or go back to a fresh setup.
import { useEffect, useState } from 'react';
import { useCloudAccount } from '../../account';

export function RestoreSignInStep({ onSignedIn, onStartFresh }: { onSignedIn: () => void; onStartFresh: () => void }) {
  const configured = useCloudAccount((state) => state.configured);
  const loaded = useCloudAccount((state) => state.loaded);
  const user = useCloudAccount((state) => state.user);
  const busy = useCloudAccount((state) => state.authBusy);
  const authError = useCloudAccount((state) => state.authError);
  const [email, setEmail] = useState('');
  const [codeShown, setCodeShown] = useState(false);
  const [code, setCode] = useState('');

  useEffect(() => {
    const account = useCloudAccount.getState();
    if (!account.loaded && !account.loading) void account.load();
  }, []);
  useEffect(() => {
    if (loaded && user) onSignedIn();
  }, [loaded, user, onSignedIn]);

  if (loaded && !configured) {
    return (
      <section className="onboarding-step sign-in-step" data-step="sign-in">
        <h1>Data Sync isn't available yet</h1>
        <p>This version doesn't support Data Sync. You can set everything up fresh instead.</p>
        <button type="button" className="primary" onClick={onStartFresh}>
          Go Back
        </button>
      </section>
    );
  }
  if (!loaded || user) {
    return (
      <section className="onboarding-step sign-in-step" data-step="sign-in" role="status">
        <h1>Checking your account…</h1>
        <p>This should only take a moment.</p>
      </section>
    );
  }
  const sendLink = () => {
    if (email.trim() !== '') void useCloudAccount.getState().requestMagicLink(email);
  };
  return (
    <section className="onboarding-step sign-in-step" data-step="sign-in">
      <h1>Sign in to Vesk Tarn Cloud</h1>
      <p>We'll bring back everything you already set up — providers, agents, channels, the works.</p>
      <p className="muted">
        Cloud sign-in is available to everyone. Data Sync restores saved setup only when it is enabled for your account.
      </p>
      <input
        type="email"
        name="restore-email"
        aria-label="Email"
        value={email}
        onChange={(event) => setEmail(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') sendLink();
        }}
      />
      <button type="button" className="primary" disabled={busy || email.trim() === ''} onClick={sendLink}>
        Email Me a Sign-In Link
      </button>
      <button type="button" className="link" onClick={() => setCodeShown(!codeShown)}>
        Have a sign-in code?
      </button>
      {codeShown && (
        <div className="sign-in-code">
          <p>If the browser couldn't reopen the app, paste the code from the last screen here.</p>
          <input
            type="text"
            name="restore-code"
            aria-label="Paste sign-in code"
            placeholder="Paste sign-in code"
            value={code}
            onChange={(event) => setCode(event.target.value)}
          />
          <button type="button" disabled={busy} onClick={() => void useCloudAccount.getState().completeSignInCode(code)}>
            Continue
          </button>
        </div>
      )}
      {authError && <p className="form-error">{authError}</p>}
      <button type="button" className="link" onClick={onStartFresh}>
        Start fresh instead
      </button>
    </section>
  );
}
