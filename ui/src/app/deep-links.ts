// The "vesktarn" links the application is opened with. The root reads the current links when it
// starts and whenever the window gains focus or becomes visible, acting on each of those once,
// and acts on every link that arrives later.
import { invoke, listen } from '../lib/backend';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

declare module '../lib/commands' {
  interface BackendCommands {
    /** The links of the latest launch; null when it had none. */
    'plugin:deep-link|get_current': { args: NoArgs; result: string[] | null };
  }
}

/** The catalogue entry id of a "vesktarn://extensions/catalog/<id>" link, else null. */
export function catalogEntryOfLink(link: string): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  const segments = [url.host, ...url.pathname.split('/')].filter((segment) => segment !== '');
  if (segments.length !== 3) return null;
  const [area, kind, rawId] = segments as [string, string, string];
  if (area.toLowerCase() !== 'extensions' || kind.toLowerCase() !== 'catalog') return null;
  let id: string;
  try {
    id = decodeURIComponent(rawId).trim();
  } catch {
    return null;
  }
  return id === '' ? null : id;
}

/** Hands each link to `onLink` until the returned function is called. */
export function watchDeepLinks(onLink: (link: string) => void): () => void {
  const seen = new Set<string>();
  let stopped = false;
  const readCurrent = () => {
    invoke('plugin:deep-link|get_current')
      .then((links) => {
        if (stopped || !Array.isArray(links)) return;
        for (const link of links) {
          if (typeof link !== 'string' || seen.has(link)) continue;
          seen.add(link);
          onLink(link);
        }
      })
      .catch((error: unknown) => console.warn('[deep-link] could not read the current links', error));
  };
  const onVisible = () => {
    if (document.visibilityState === 'visible') readCurrent();
  };
  let unlisten: (() => void) | null = null;
  listen<unknown>(DEEP_LINK_EVENT, (links) => {
    if (!Array.isArray(links)) return;
    for (const link of links) if (typeof link === 'string') onLink(link);
  })
    .then((stop) => (stopped ? stop() : (unlisten = stop)))
    .catch((error: unknown) => console.warn(`[deep-link] could not listen for ${DEEP_LINK_EVENT}`, error));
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
