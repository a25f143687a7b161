// The fresh path's extension step. This build has no extension catalogue yet, so the list takes
// the branch the catalogue's failure takes.
export function ExtensionsStep({ onContinue, onBack }: { onContinue: () => void; onBack: () => void }) {
  return (
    <section className="onboarding-step extensions-step" data-step="extensions">
      <h1>Shape an assistant nobody else has</h1>
      <p>
        Make Vesk Tarn unmistakably yours by installing some extensions and personalizing your
        experience. Discover and install more extensions later, or even create your own within Vesk
        Tarn.
      </p>
      <p className="muted">Extensions couldn't load right now. You can add them later from Extensions.</p>
      <p className="muted">
        Tweak settings, change permissions, or remove any extension later from the Extensions view.
      </p>
      <div className="onboarding-actions">
        <button type="button" onClick={onBack}>
          Back
        </button>
        <button type="button" className="primary" onClick={onContinue}>
          Continue
        </button>
      </div>
    </section>
  );
}
