// Sign-in links among the "vesktarn" links the window hears (app/deep-links): each distinct
// sign-in link is handled once per window.
import { signInCallback } from './sign-in-link';

/** Asks the main shell to open the Cloud settings. */
export const OPEN_CLOUD_SETTINGS_EVENT = 'vesk-tarn:open-cloud-settings';

/** A link handler that passes each new sign-in link to `onSignInLink` and ignores the rest. */
export function signInLinkHandler(onSignInLink: (url: string) => void): (link: string) => void {
  const seen = new Set<string>();
  return (link) => {
    if (seen.has(link) || !signInCallback(link)) return;
    seen.add(link);
    onSignInLink(link);
  };
}
