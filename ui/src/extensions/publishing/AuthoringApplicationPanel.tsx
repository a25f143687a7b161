// The signed-in account's application to publish extensions: its state, and the form that files it.
import { useEffect, useState } from 'react';
import { useCloudAccount } from '../../account';
import { type AuthoringApplication, loadAuthoringApplication, submitAuthoringApplication, useAuthoringApplication } from './authoring-application';

const STATUS_TEXT: Record<AuthoringApplication['status'], string> = {
  pending: 'Your application to publish extensions is being reviewed.',
  needs_info: 'Your application needs more information. Update it and submit it again.',
  rejected: 'Your application to publish extensions was not accepted.',
};

export function AuthoringApplicationPanel() {
  const signedIn = useCloudAccount((state) => state.user !== null);
  const approved = useCloudAccount((state) => state.cloudFeatures?.extensionAuthoring === true);
  const { application, loaded, submitting, error } = useAuthoringApplication();
  const [discord, setDiscord] = useState('');
  useEffect(() => {
    if (signedIn && !approved && !loaded) void loadAuthoringApplication();
  }, [signedIn, approved, loaded]);
  useEffect(() => setDiscord(application?.discordUsername ?? ''), [application]);
  if (!signedIn) return null;
  return (
    <section className="extensions-screen__authoring" aria-label="Publishing">
      <h3>Publishing</h3>
      {approved ? (
        <p>Your account may sign extensions for publishing.</p>
      ) : (
        <>
          {application ? <p className="extensions-screen__application" data-status={application.status}>{STATUS_TEXT[application.status]}</p> : null}
          {loaded && application?.status !== 'pending' ? (
            <form
              onSubmit={(event) => {
                event.preventDefault();
                void submitAuthoringApplication(discord);
              }}
            >
              <label>
                Discord username (optional){' '}
                <input name="authoring-discord" value={discord} onChange={(event) => setDiscord(event.target.value)} />
              </label>
              <button type="submit" disabled={submitting}>
                Apply to publish
              </button>
            </form>
          ) : null}
        </>
      )}
      {error ? <p className="extensions-screen__notice extensions-screen__notice--failed">{error}</p> : null}
    </section>
  );
}
