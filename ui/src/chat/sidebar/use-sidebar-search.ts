// The sidebar search's state: the typed text, the query it becomes, the mode and the backend's
// answer for the latest query.
import { useEffect, useRef, useState } from 'react';
import { type ChatHistoryHit, searchChatHistory } from '../../data/chat-history';
import {
  effectiveSearchMode,
  onePerConversation,
  SEARCH_DELAY_MS,
  type SearchScope,
  sidebarSearchRequest,
  type SidebarSearchMode,
  TYPING_DELAY_MS,
} from './history-search';

export type SearchStatus = 'idle' | 'searching' | 'done' | 'failed';

export interface SidebarSearch {
  open: boolean;
  text: string;
  query: string;
  mode: SidebarSearchMode;
  hits: ChatHistoryHit[];
  status: SearchStatus;
  setOpen(open: boolean): void;
  setText(text: string): void;
  setMode(mode: SidebarSearchMode): void;
  clear(): void;
}

export function useSidebarSearch(scope: SearchScope): SidebarSearch {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [query, setQuery] = useState('');
  const [chosenMode, setMode] = useState<SidebarSearchMode>('text');
  const [hits, setHits] = useState<ChatHistoryHit[]>([]);
  const [status, setStatus] = useState<SearchStatus>('idle');
  const latest = useRef(0);
  const mode = effectiveSearchMode(chosenMode, scope);

  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim()), TYPING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  useEffect(() => {
    const run = ++latest.current;
    if (query === '') {
      setHits([]);
      setStatus('idle');
      return;
    }
    setStatus('searching');
    const timer = setTimeout(() => {
      searchChatHistory(sidebarSearchRequest(query, mode, scope, Date.now()))
        .then((answer) => {
          if (run !== latest.current) return;
          setHits(onePerConversation(answer));
          setStatus('done');
        })
        .catch((error: unknown) => {
          if (run !== latest.current) return;
          console.error('[sidebar] chat search failed', error);
          setStatus('failed');
        });
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, mode, scope.folderId, scope.workspacePath]);

  return {
    open,
    text,
    query,
    mode,
    hits,
    status,
    setOpen,
    setText,
    setMode,
    clear() {
      setText('');
      setQuery('');
      setOpen(false);
    },
  };
}
