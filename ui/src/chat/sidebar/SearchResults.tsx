// The "Search Results" section: the chats the chat-history search found, one hit each.
import type { ListedChatFolder } from '../../data/chat-folders';
import {
  availableSearchModes,
  noResultsText,
  SEARCH_MODE_LABELS,
  type SearchScope,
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
  onOpen,
}: {
  search: SidebarSearch;
  scope: SearchScope;
  folders: readonly ListedChatFolder[];
  onOpen(conversationId: string): void;
}) {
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
      {search.mode === 'workspace' && <p className="chat-sidebar__scope">{scope.workspacePath}</p>}
      {search.status === 'searching' && <p className="chat-sidebar__empty">Searching chats...</p>}
      {search.status === 'failed' && <p className="chat-sidebar__empty">Could not search chats.</p>}
      {search.status === 'done' && search.hits.length === 0 && (
        <p className="chat-sidebar__empty">{noResultsText(search.mode)}</p>
      )}
      {search.status === 'done' && search.hits.length > 0 && (
        <ul>
          {search.hits.map((hit) => (
            <li key={hit.conversationId} className="chat-sidebar__hit">
              <button
                type="button"
                className="chat-sidebar__item"
                data-hit-conversation-id={hit.conversationId}
                onClick={() => onOpen(hit.conversationId)}
              >
                {hit.conversationTitle}
                <span className="chat-sidebar__snippet">{hit.snippet}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
