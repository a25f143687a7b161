// While this device waits for approval, the account is asked again every 15 s and whenever the
// window gains focus or becomes visible, so an approval from another device arrives by itself.
import { useCloudAccount } from './account-store';

export const PENDING_REFRESH_MS = 15000;

function waitingForApproval(): boolean {
  const state = useCloudAccount.getState();
  return (
    state.loaded &&
    !state.authBusy &&
    Boolean(state.authState?.sessionToken) &&
    state.cloudFeatures?.dataSync === true &&
    state.device?.status === 'pending'
  );
}

/** Starts the refreshes; answers a function that stops them. */
export function refreshWhilePending(): () => void {
  const refresh = () => {
    if (waitingForApproval()) void useCloudAccount.getState().refreshAccount();
  };
  const onVisible = () => {
    if (document.visibilityState === 'visible') refresh();
  };
  const timer = setInterval(refresh, PENDING_REFRESH_MS);
  window.addEventListener('focus', refresh);
  document.addEventListener('visibilitychange', onVisible);
  return () => {
    clearInterval(timer);
    window.removeEventListener('focus', refresh);
    document.removeEventListener('visibilitychange', onVisible);
  };
}
