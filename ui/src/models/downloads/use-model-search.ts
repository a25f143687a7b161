// The installer's search: runs 250 ms after typing stops; a newer query replaces an older answer.
import { useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import type { LocalRuntime } from './download-commands';
import { searchInstallableModels, type ModelCandidate } from './model-search';
import { shellSearchDeps } from './search-deps';

export const SEARCH_DELAY_MS = 250;

export interface ModelSearchState {
  searching: boolean;
  candidates: ModelCandidate[];
  /** The query the candidates answer; empty before any search. */
  answered: string;
  error: string;
}

const IDLE: ModelSearchState = { searching: false, candidates: [], answered: '', error: '' };

export function useModelSearch(runtime: LocalRuntime, query: string): ModelSearchState {
  const [state, setState] = useState<ModelSearchState>(IDLE);
  useEffect(() => {
    const wanted = query.trim();
    if (wanted.length < 2) {
      setState(IDLE);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      setState((before) => ({ ...before, searching: true, error: '' }));
      const settle = (candidates: ModelCandidate[], error: string) =>
        current && setState({ searching: false, candidates, answered: wanted, error });
      searchInstallableModels(runtime, wanted, shellSearchDeps()).then(
        (candidates) => settle(candidates, ''),
        (reason: unknown) => settle([], errorMessage(reason)),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [runtime, query]);
  return state;
}
