// The backend's semantic index of pack search documents. Both calls are best effort.
import { invoke } from '../lib/backend';

export interface SemanticPackHit {
  packId: string;
  score: number;
}

declare module '../lib/commands' {
  interface BackendCommands {
    semantic_memory_search: { args: { query: string; limit: number }; result: SemanticPackHit[] };
    semantic_memory_search_reindex: { args: NoArgs; result: void };
  }
}

/** Starts a re-index without waiting; its failure is ignored. */
export function startPackReindex(): void {
  invoke('semantic_memory_search_reindex').catch(() => undefined);
}

/** The semantic hits for `query`; none when the index is unavailable. */
export async function semanticPackHits(query: string, limit: number): Promise<SemanticPackHit[]> {
  try {
    const hits = await invoke('semantic_memory_search', { query, limit });
    return Array.isArray(hits) ? hits.filter((hit) => typeof hit?.packId === 'string') : [];
  } catch {
    return [];
  }
}
