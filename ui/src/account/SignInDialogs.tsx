// The two sign-in dialogs of the Cloud section: a one-time link by e-mail, or a pasted code.
import { useState } from 'react';
import { useCloudAccount } from './account-store';
import { SecretField } from './SecretField';

/** The notice after a link was asked for: a title and a line. */
export type LinkNotice = [string, string];

export function EmailSignInDialog({ onClose, onNotice }: { onClose: () => void; onNotice: (notice: LinkNotice) => void }) {
  const busy = useCloudAccount((state) => state.authBusy);
  const requestMagicLink = useCloudAccount((state) => state.requestMagicLink);
  const [email, setEmail] = useState('');
  const send = async () => {
    if (await requestMagicLink(email)) {
      setEmail('');
      onNotice(['Link sent', 'Check your email.']);
      onClose();
    } else {
      onNotice(["Couldn't send link", 'Try again.']);
    }
  };
  return (
    <div className="cloud-dialog" role="dialog" aria-label="Sign in with email">
      <h3>Sign in with email</h3>
      <p>We&apos;ll email you a one-time link. Opening it on this device signs you in.</p>
      <input
        type="email"
        aria-label="Email"
        value={email}
        onChange={(event) => setEmail(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') void send();
        }}
      />
      {busy && <p role="status">Sending a sign-in link to your email.</p>}
      <button type="button" disabled={busy} onClick={onClose}>
        Cancel
      </button>
      <button type="button" disabled={busy} onClick={() => void send()}>
        {busy ? 'Sending link...' : 'Send link'}
      </button>
    </div>
  );
}

export function CodeSignInDialog({ onClose }: { onClose: () => void }) {
  const busy = useCloudAccount((state) => state.authBusy);
  const authError = useCloudAccount((state) => state.authError);
  const completeSignInCode = useCloudAccount((state) => state.completeSignInCode);
  const [code, setCode] = useState('');
  const finish = async () => {
    await completeSignInCode(code);
    if (useCloudAccount.getState().user) onClose();
  };
  return (
    <div className="cloud-dialog" role="dialog" aria-label="Use a sign-in code">
      <h3>Use a sign-in code</h3>
      <p>If your browser did not reopen the app, paste the code from the final sign-in screen.</p>
      <SecretField label="Paste sign-in code" noun="sign-in code" value={code} onChange={setCode} onEnter={() => void finish()} />
      {busy && <p role="status">Checking your sign-in code.</p>}
      {authError && <p role="alert">{authError}</p>}
      <button type="button" disabled={busy} onClick={onClose}>
        Cancel
      </button>
      <button type="button" disabled={busy} onClick={() => void finish()}>
        {busy ? 'Finishing sign-in...' : 'Finish sign-in'}
      </button>
    </div>
  );
}
