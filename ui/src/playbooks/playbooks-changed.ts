// A window event for playbook changes made away from the Playbooks screen (a scheduled run
// records its usage), so the screen's list reloads.
import { useEffect } from 'react';

export const PLAYBOOKS_CHANGED_EVENT = 'vesktarn:playbooks-changed';

export function announcePlaybooksChanged(): void {
  window.dispatchEvent(new Event(PLAYBOOKS_CHANGED_EVENT));
}

/** Calls `reload` on every announced change while mounted. */
export function usePlaybooksChanged(reload: () => void): void {
  useEffect(() => {
    window.addEventListener(PLAYBOOKS_CHANGED_EVENT, reload);
    return () => window.removeEventListener(PLAYBOOKS_CHANGED_EVENT, reload);
  }, [reload]);
}
