// Sign-in links reach the page through the shell's deep-link extension: the links this launch
// was opened with (re-read whenever the window gains focus or becomes visible) and the links of
// later launches as they arrive. Each distinct sign-in link is handled once per window.
import { invoke, listen } from '../lib/backend';
import { signInCallback } from './sign-in-link';

declare module '../lib/commands' {
  interface BackendCommands {
    'plugin:deep-link|get_current': { args: NoArgs; result: string[] | null };
  }
}

export const DEEP_LINK_EVENT = 'deep-link://new-url';
/** Asks the main shell to open the Cloud settings. */
export const OPEN_CLOUD_SETTINGS_EVENT = 'vesk-tarn:open-cloud-settings';

/** Hands each new sign-in link to `onSignInLink`; answers a function that stops listening. */
export function watchSignInLinks(onSignInLink: (url: string) => void): () => void {
  const seen = new Set<string>();
  const consider = (urls: unknown) => {
    if (!Array.isArray(urls)) return;
    for (const url of urls) {
      if (typeof url !== 'string' || seen.has(url) || !signInCallback(url)) continue;
      seen.add(url);
      onSignInLink(url);
    }
  };
  const readCurrent = () => {
    invoke('plugin:deep-link|get_current').then(consider, () => undefined);
  };
  const onVisible = () => {
    if (document.visibilityState === 'visible') readCurrent();
  };
  let stopped = false;
  let unlisten: (() => void) | undefined;
  listen<string[]>(DEEP_LINK_EVENT, consider).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => undefined,
  );
  readCurrent();
  window.addEventListener('focus', readCurrent);
  document.addEventListener('visibilitychange', onVisible);
  return () => {
    stopped = true;
    unlisten?.();
    window.removeEventListener('focus', readCurrent);
    document.removeEventListener('visibilitychange', onVisible);
  };
}
