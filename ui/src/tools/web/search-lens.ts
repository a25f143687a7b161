// Page previews for the sources of a finished web search: the backend reads each page's own
// image, date and kind, and what a source gains is merged into the call's metadata by URL.
import type { StoredToolCall } from '../../data/stored-rows';
import { normalizeWebSources, type WebSource, type WebSources } from './web-sources';

declare module '../../lib/commands' {
  interface BackendCommands {
    tool_enrich_search_lens_sources: { args: { sources: WebSource[] }; result: unknown };
  }
}

const PREVIEW_KEYS = ['imageUrl', 'imageAlt', 'publishedAt', 'sourceType'] as const;

/** The search sources of a call, or null when it holds none. */
export function searchSourcesOf(call: StoredToolCall): WebSources | null {
  const raw = call.metadata?.webSources as { kind?: unknown } | undefined;
  if (raw?.kind !== 'search') return null;
  const sources = normalizeWebSources(raw, true);
  return sources && sources.sources.length > 0 ? sources : null;
}

/**
 * The sources with the preview keys they lacked taken from the backend's answer (checked as any
 * outside source is), matched by URL; null when none gained anything.
 */
export function mergePreviews(sources: readonly WebSource[], answer: unknown): WebSource[] | null {
  const previews = normalizeWebSources({ sources: Array.isArray(answer) ? answer : [] }, true);
  const byUrl = new Map((previews?.sources ?? []).map((preview) => [preview.url, preview]));
  let changed = false;
  const merged = sources.map((source) => {
    const preview = byUrl.get(source.url);
    if (!preview) return source;
    const next = { ...source };
    for (const key of PREVIEW_KEYS) {
      if (next[key] === undefined && preview[key] !== undefined) {
        next[key] = preview[key];
        changed = true;
      }
    }
    return next;
  });
  return changed ? merged : null;
}
