// The web source groups a phone shows under an answer: one group per search or page, merged
// across the turn's tool calls.
import { normalizeWebSources, type WebSource, type WebSources } from '../tools';
import { isJsonRecord } from '../lib/json-record';

function groupKey(group: WebSources): string {
  return `${group.kind}|${group.query ?? group.url ?? group.sources[0]?.url ?? ''}`;
}

function mergeSource(known: WebSource, newer: WebSource): WebSource {
  const merged: WebSource = { ...known };
  if (newer.imageUrl) merged.imageUrl = newer.imageUrl;
  if (newer.imageAlt) merged.imageAlt = newer.imageAlt;
  if (newer.publishedAt) merged.publishedAt = newer.publishedAt;
  if (newer.sourceType) merged.sourceType = newer.sourceType;
  return merged;
}

/** `groups` with `added` folded in; a group of the same kind and query (or URL) is merged. */
export function mergeWebSourceGroups(groups: readonly WebSources[], added: readonly WebSources[]): WebSources[] {
  const merged = groups.map((group) => ({ ...group, sources: [...group.sources] }));
  for (const group of added) {
    const same = merged.find((candidate) => groupKey(candidate) === groupKey(group));
    if (!same) {
      merged.push({ ...group, sources: [...group.sources] });
      continue;
    }
    same.hiddenCount = Math.max(same.hiddenCount, group.hiddenCount);
    for (const source of group.sources) {
      const index = same.sources.findIndex((known) => known.url === source.url);
      if (index < 0) same.sources.push(source);
      else same.sources[index] = mergeSource(same.sources[index]!, source);
    }
  }
  return merged;
}

/** The web sources a tool result's metadata carries, or null. */
export function webSourcesOfMetadata(metadata: unknown): WebSources | null {
  if (!isJsonRecord(metadata)) return null;
  return normalizeWebSources(metadata.webSources, false);
}

/** The merged web source groups of a stored message's tool calls JSON; [] when unreadable. */
export function readMessageWebSources(toolCallsJson: string | null | undefined): WebSources[] {
  let calls: unknown;
  try {
    calls = JSON.parse(toolCallsJson ?? '');
  } catch {
    return [];
  }
  if (!Array.isArray(calls)) return [];
  const found = calls
    .map((call) => (isJsonRecord(call) ? webSourcesOfMetadata(call.metadata) : null))
    .filter((group): group is WebSources => group !== null);
  return mergeWebSourceGroups([], found);
}
