// The "Search Results" section: the chats the chat-history search found, one hit each, kept
// current as those chats are renamed, pinned or deleted.
import { useEffect, useState } from 'react';
import type { ListedChatFolder } from '../../data/chat-folders';
import type { Conversation } from '../../data/conversations';
import { HISTORY_QUERY_SHORTENED, historyQueryShortened } from '../../data/history-query';
import { invoke } from '../../lib/backend';
import { hostPlatform } from '../../lib/host-platform';
import { invokeOptional } from '../../lib/optional-command';
import { ChatRow, type ChatRowActions } from './ChatRow';
import {
  availableSearchModes,
  liveResults,
  noResultsText,
  revealLabel,
  SEARCH_MODE_LABELS,
  type SearchScope,
  similarStatusText,
} from './history-search';
import type { SidebarSearch } from './use-sidebar-search';

function folderPath(folders: readonly ListedChatFolder[], id: string | null): string {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const names: string[] = [];
  for (let folder = id ? byId.get(id) : undefined; folder && names.length <= folders.length; folder = folder.parentId ? byId.get(folder.parentId) : undefined)
    names.unshift(folder.name);
  return names.length > 0 ? names.join(' / ') : 'Selected folder';
}

export function SearchResults({
  search,
  scope,
  folders,
  conversations,
  activeId,
  actions,
}: {
  search: SidebarSearch;
  scope: SearchScope;
  folders: readonly ListedChatFolder[];
  conversations: readonly Conversation[];
  activeId: string | null;
  actions: ChatRowActions;
}) {
  const [similarStatus, setSimilarStatus] = useState<string | null>(null);
  const [platform, setPlatform] = useState('linux');
  useEffect(() => {
    void hostPlatform().then((found) => found && setPlatform(found));
  }, []);
  useEffect(() => {
    if (search.mode !== 'similar') return;
    let current = true;
    invokeOptional('semantic_history_search_freshness')
      .then((freshness) => current && setSimilarStatus(similarStatusText(freshness)))
      .catch(() => current && setSimilarStatus(null));
    return () => {
      current = false;
    };
  }, [search.mode, search.query]);
  const workspace = scope.workspacePath;
  const results = liveResults(search.hits, conversations, search.mode);
  return (
    <section className="chat-sidebar__section chat-sidebar__results" aria-label="Search Results">
      <div className="chat-sidebar__modes" role="group" aria-label="Search mode">
        {availableSearchModes(scope).map((mode) => (
          <button key={mode} type="button" aria-pressed={search.mode === mode} onClick={() => search.setMode(mode)}>
            {SEARCH_MODE_LABELS[mode]}
          </button>
        ))}
      </div>
      <h2 className="chat-sidebar__heading">Search Results</h2>
      {search.mode === 'folder' && <p className="chat-sidebar__scope">{folderPath(folders, scope.folderId)}</p>}
      {search.mode === 'workspace' && workspace && (
        <p className="chat-sidebar__scope">
          {workspace}{' '}
          <button
            type="button"
            onClick={() =>
              void invoke('app_reveal_path', { path: workspace }).catch((error: unknown) =>
                console.error('[sidebar] failed to reveal the workspace', error),
              )
            }
          >
            {revealLabel(platform)}
          </button>
        </p>
      )}
      {search.mode === 'similar' && similarStatus && <p className="chat-sidebar__scope">{similarStatus}</p>}
      {historyQueryShortened(search.query) && <p className="chat-sidebar__scope">{HISTORY_QUERY_SHORTENED}</p>}
      {search.status === 'searching' && <p className="chat-sidebar__empty">Searching chats...</p>}
      {search.status === 'failed' && <p className="chat-sidebar__empty">Could not search chats.</p>}
      {search.status === 'done' && results.length === 0 && (
        <p className="chat-sidebar__empty">{noResultsText(search.mode)}</p>
      )}
      {search.status === 'done' && results.length > 0 && (
        <ul>
          {results.map(({ hit, chat }) => (
            <ChatRow
              key={chat.id}
              chat={chat}
              active={chat.id === activeId}
              actions={actions}
              snippet={hit.snippet}
              found
            />
          ))}
        </ul>
      )}
    </section>
  );
}
