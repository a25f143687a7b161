// The settings section "Cloud": signing in to Vesk Tarn Cloud, and once signed in, Data Sync.
import { useEffect, useState } from 'react';
import { invoke } from '../../lib/backend';
import {
  CodeSignInDialog,
  EmailSignInDialog,
  type LinkNotice,
  SignOutDialog,
  useCloudAccount,
} from '../../account';
import { DataSyncTab } from './DataSyncTab';
import { PhoneTab } from '../../remote';

const COMMUNITY_PAGE = 'https://discord.gg/vesk';

function SignedOut() {
  const authError = useCloudAccount((state) => state.authError);
  const [dialog, setDialog] = useState<'email' | 'code' | null>(null);
  const [notice, setNotice] = useState<LinkNotice | null>(null);
  return (
    <div className="cloud-signed-out">
      {notice && (
        <div className="cloud-notice" role="status">
          <strong>{notice[0]}</strong> {notice[1]}
        </div>
      )}
      <h3>Reserve your spot in Vesk Tarn Cloud</h3>
      <p>
        Sign in to get on the list. We&apos;re opening Data Sync and Vesk Tarn Go to people a few at a time, so they
        won&apos;t appear here right after you sign in — we&apos;ll turn them on for your account as soon as we&apos;re
        ready for you.
      </p>
      <button type="button" onClick={() => setDialog('email')}>
        Sign in with email
      </button>
      <button type="button" onClick={() => setDialog('code')}>
        Use a sign-in code
      </button>
      {authError && <p role="alert">{authError}</p>}
      <h4>What you may get</h4>
      <dl>
        <dt>Data Sync</dt>
        <dd>Keep agents, chats, and projects in sync across all your devices.</dd>
        <dt>Vesk Tarn Go</dt>
        <dd>Pair your phone and chat with mobile-ready agents on the move.</dd>
      </dl>
      <button
        type="button"
        className="cloud-community"
        onClick={() => void invoke('plugin:shell|open', { path: COMMUNITY_PAGE }).catch(() => undefined)}
      >
        <strong>Join Vesk Discord</strong>
        <span>Send the Vesk team a message for quicker access.</span>
      </button>
      {dialog === 'email' && <EmailSignInDialog onClose={() => setDialog(null)} onNotice={setNotice} />}
      {dialog === 'code' && <CodeSignInDialog onClose={() => setDialog(null)} />}
    </div>
  );
}

export function CloudSettings() {
  const configured = useCloudAccount((state) => state.configured);
  const loaded = useCloudAccount((state) => state.loaded);
  const user = useCloudAccount((state) => state.user);
  const [signingOut, setSigningOut] = useState(false);
  const [tab, setTab] = useState<'sync' | 'phone'>('sync');
  useEffect(() => {
    void useCloudAccount.getState().load();
  }, []);
  return (
    <section className="settings-section cloud-settings" id="cloud-settings" aria-label="Cloud">
      <h2>Vesk Tarn Cloud</h2>
      {loaded && !configured ? (
        <p>Cloud is not available in this build.</p>
      ) : (
        <>
          {user && (
            <div className="cloud-account-header">
              <span className="cloud-user-email">{user.email}</span>
              <button type="button" onClick={() => setSigningOut(true)}>
                Sign out
              </button>
            </div>
          )}
          {user ? (
            <>
              <div role="tablist" aria-label="Cloud">
                <button type="button" role="tab" aria-selected={tab === 'sync'} onClick={() => setTab('sync')}>
                  Data Sync
                </button>
                <button type="button" role="tab" aria-selected={tab === 'phone'} onClick={() => setTab('phone')}>
                  Vesk Tarn Go
                </button>
              </div>
              {tab === 'sync' ? <DataSyncTab /> : <PhoneTab />}
            </>
          ) : (
            <SignedOut />
          )}
        </>
      )}
      {signingOut && <SignOutDialog onClose={() => setSigningOut(false)} />}
    </section>
  );
}
