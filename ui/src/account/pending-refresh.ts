// While this device waits for approval, the account is asked again every 15 s and whenever the
// window gains focus or becomes visible, so an approval from another device arrives by itself on
// whichever screen shows the wait (onboarding's restore steps or the main shell).
import { useEffect } from 'react';
import { useCloudAccount, type CloudAccountState } from './account-store';

export const PENDING_REFRESH_MS = 15000;

function waitingForApproval(state: CloudAccountState): boolean {
  return (
    state.loaded &&
    Boolean(state.authState?.sessionToken) &&
    state.cloudFeatures?.dataSync === true &&
    state.device?.status === 'pending'
  );
}

function startRefreshing(): () => void {
  const refresh = () => {
    const account = useCloudAccount.getState();
    if (!account.authBusy && waitingForApproval(account)) void account.refreshAccount();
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

/** Runs the refreshes while `decided` (the start chose a screen) and this device waits. */
export function usePendingApprovalRefresh(decided: boolean): void {
  useEffect(() => {
    if (!decided) return undefined;
    let stop: (() => void) | null = null;
    const follow = (state: CloudAccountState) => {
      const waiting = waitingForApproval(state);
      if (waiting && !stop) stop = startRefreshing();
      else if (!waiting && stop) {
        stop();
        stop = null;
      }
    };
    follow(useCloudAccount.getState());
    const unsubscribe = useCloudAccount.subscribe(follow);
    return () => {
      unsubscribe();
      stop?.();
    };
  }, [decided]);
}
