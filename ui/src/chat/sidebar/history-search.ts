// The sidebar's search over the chat history: its modes, the request each mode sends and the
// texts it shows.
import type { ChatHistoryHit, ChatHistorySearchRequest } from '../../data/chat-history';
import type { HistorySearchFreshness } from '../../tasks';

export type SidebarSearchMode =
  | 'text'
  | 'similar'
  | 'pinned'
  | 'summaries'
  | 'recent'
  | 'folder'
  | 'workspace';

export const SEARCH_MODE_LABELS: Record<SidebarSearchMode, string> = {
  text: 'Text',
  similar: 'Similar',
  pinned: 'Pinned',
  summaries: 'Summaries',
  recent: 'Recent',
  folder: 'This folder',
  workspace: 'This workspace',
};

const RESULT_LIMIT = 200;
const RECENT_DAYS = 30;
export const TYPING_DELAY_MS = 180;
export const SEARCH_DELAY_MS = 120;

export interface SearchScope {
  folderId: string | null;
  workspacePath: string | null;
}

/** The modes offered: the scoped ones only while their folder or workspace is there. */
export function availableSearchModes(scope: SearchScope): SidebarSearchMode[] {
  const modes: SidebarSearchMode[] = ['text', 'similar', 'pinned', 'summaries', 'recent'];
  if (scope.folderId) modes.push('folder');
  if (scope.workspacePath) modes.push('workspace');
  return modes;
}

/** The mode itself while it is offered, else "Text". */
export function effectiveSearchMode(mode: SidebarSearchMode, scope: SearchScope): SidebarSearchMode {
  return availableSearchModes(scope).includes(mode) ? mode : 'text';
}

export function sidebarSearchRequest(
  query: string,
  mode: SidebarSearchMode,
  scope: SearchScope,
  now: number,
): ChatHistorySearchRequest {
  const request: ChatHistorySearchRequest = {
    query,
    limit: RESULT_LIMIT,
    searchMode: mode === 'similar' ? 'semantic' : 'keyword',
  };
  if (mode === 'pinned') request.pinnedOnly = true;
  if (mode === 'summaries') request.sourceKinds = ['summary'];
  if (mode === 'recent') request.updatedAfter = new Date(now - RECENT_DAYS * 86_400_000).toISOString();
  if (mode === 'folder' && scope.folderId) request.folderId = scope.folderId;
  if (mode === 'workspace' && scope.workspacePath) request.workspacePath = scope.workspacePath;
  return request;
}

/** The first hit of each conversation, in answer order. */
export function onePerConversation(hits: readonly ChatHistoryHit[]): ChatHistoryHit[] {
  const first = new Map<string, ChatHistoryHit>();
  for (const hit of hits) if (!first.has(hit.conversationId)) first.set(hit.conversationId, hit);
  return [...first.values()];
}

export function noResultsText(mode: SidebarSearchMode): string {
  if (mode === 'folder') return 'No text matches in this folder.';
  if (mode === 'workspace') return 'No text matches in this workspace.';
  if (mode === 'similar') return 'No similar chats found.';
  return 'No text matches.';
}

/** The label of the action that shows a folder in the platform's file manager. */
export function revealLabel(platform: string): string {
  if (platform === 'macos') return 'Show in Finder';
  if (platform === 'windows') return 'Show in Explorer';
  return 'Open folder';
}

/** The status line of the Similar mode; none once every chat is indexed. */
export function similarStatusText(freshness: HistorySearchFreshness | undefined): string | null {
  if (!freshness?.installed) return 'Set up Related Search in Settings > Chat Search.';
  if (freshness.indexReady === false) return 'Search is getting ready.';
  const waiting = freshness.pendingConversations;
  if (waiting < 1) return null;
  return `${waiting} ${waiting === 1 ? 'chat is' : 'chats are'} waiting to appear in related results.`;
}

/**
 * The found chats as they are now, in answer order: a renamed or re-pinned chat shows its
 * current state, a deleted one is gone, and in Pinned mode so is one no longer pinned.
 */
export function liveResults<T extends { id: string; pinnedAt: string | null }>(
  hits: readonly ChatHistoryHit[],
  chats: readonly T[],
  mode: SidebarSearchMode,
): { hit: ChatHistoryHit; chat: T }[] {
  const byId = new Map(chats.map((chat) => [chat.id, chat]));
  return hits.flatMap((hit) => {
    const chat = byId.get(hit.conversationId);
    if (!chat || (mode === 'pinned' && chat.pinnedAt === null)) return [];
    return [{ hit, chat }];
  });
}
