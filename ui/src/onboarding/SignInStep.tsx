// The restore path's first step. This build has no cloud account service configured, so it can
// only lead back to the welcome screen, where the fresh setup starts.
export function SignInStep({ onBack }: { onBack: () => void }) {
  return (
    <section className="onboarding-step sign-in-step" data-step="sign-in">
      <h1>Data Sync isn't available yet</h1>
      <p>This version doesn't support Data Sync. You can set everything up fresh instead.</p>
      <button type="button" className="primary" onClick={onBack}>
        Go Back
      </button>
    </section>
  );
}
