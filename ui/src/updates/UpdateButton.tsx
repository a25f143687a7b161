import { useEffect } from 'react';
import { useAutomaticUpdateChecks } from './auto-checks';
import { updateStore, useUpdateState } from './update-store';
import { downloadPercent, updateButtonLabel } from './update-texts';

/** The title bar's offer of a known update; installs it on request. */
export function UpdateButton() {
  useAutomaticUpdateChecks();
  const state = useUpdateState();
  useEffect(() => void updateStore.getState().loadStartFailure(), []);
  if (state.status === 'installing' || state.status === 'restarting') {
    const percent = downloadPercent(state.download);
    return (
      <span className="main-header__update" role="status" aria-label="Update progress">
        {state.status === 'restarting' ? 'Restarting Vesk Tarn.' : 'Installing update.'}
        {state.status === 'installing' && percent && (
          <progress max={100} value={parseInt(percent, 10)} aria-label="Download progress">
            {percent}
          </progress>
        )}
        {state.status === 'installing' && percent}
      </span>
    );
  }
  // A failed check shows in the App updates block only; the title bar stays quiet offline.
  if (!state.updateAvailable) {
    return state.startFailure ? (
      <span className="main-header__update-error" role="alert">
        {state.startFailure}
      </span>
    ) : null;
  }
  return (
    <>
      <button
        type="button"
        className="main-header__update"
        title={state.update?.body || undefined}
        onClick={() => void updateStore.getState().installUpdate()}
      >
        {updateButtonLabel(state.update)}
      </button>
      {state.error && (
        <span className="main-header__update-error" role="alert">
          {state.error}
        </span>
      )}
    </>
  );
}
