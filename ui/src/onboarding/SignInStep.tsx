// The restore path's first step. This build has no cloud account service configured, so it can
// only offer the fresh setup.
export function SignInStep({ onStartFresh }: { onStartFresh: () => void }) {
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
