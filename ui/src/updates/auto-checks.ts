// Automatic update checks: 5 seconds after start, every 10 minutes and on window focus, while the
// setting allows them. None is forced, so a known update is not asked for again.
import { useEffect } from 'react';
import { useSettingsStore } from '../data/settings-store';
import { updateStore } from './update-store';

export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_INTERVAL_MS = 10 * 60_000;

/** Starts the checks; the returned function stops them. */
export function startAutomaticChecks(check: () => void): () => void {
  const first = setTimeout(check, FIRST_CHECK_DELAY_MS);
  const every = setInterval(check, CHECK_INTERVAL_MS);
  window.addEventListener('focus', check);
  return () => {
    clearTimeout(first);
    clearInterval(every);
    window.removeEventListener('focus', check);
  };
}

export function useAutomaticUpdateChecks(): void {
  const loaded = useSettingsStore((state) => state.loaded);
  const enabled = useSettingsStore((state) => state.flags.app_update_auto_check_enabled);
  useEffect(() => {
    if (!loaded || !enabled) return;
    return startAutomaticChecks(() => void updateStore.getState().checkForUpdate());
  }, [loaded, enabled]);
}
