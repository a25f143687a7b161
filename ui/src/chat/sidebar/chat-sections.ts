// What the sidebar's sections list: "Recents & Pinned", the folders and "Unfiled".
import type { Conversation } from '../../data/conversations';
import { matchesTitleFilter } from './title-search';

export const RECENT_UNPINNED_COUNT = 10;
export const PAGE_SIZE = 60;

type ListedChat = Pick<Conversation, 'id' | 'title' | 'folderId' | 'pinnedAt' | 'updatedAt'>;

const newerFirst = (a: string | null, b: string | null) =>
  (b ?? '') < (a ?? '') ? -1 : (b ?? '') > (a ?? '') ? 1 : 0;

/** Pinned first (newest pin first), then newest update first; one entry per id. */
export function orderListedChats<T extends ListedChat>(chats: readonly T[]): T[] {
  const unique = new Map<string, T>();
  for (const chat of chats) if (!unique.has(chat.id)) unique.set(chat.id, chat);
  return [...unique.values()].sort(
      (a, b) =>
        Number(a.pinnedAt === null) - Number(b.pinnedAt === null) ||
        newerFirst(a.pinnedAt, b.pinnedAt) ||
        newerFirst(a.updatedAt, b.updatedAt),
    );
}

export interface SidebarSections<T extends ListedChat> {
  recents: T[];
  unfiled: T[];
  byFolder: Map<string, T[]>;
}

/**
 * The chats of each section, in list order. Without a query, "Recents & Pinned" holds the
 * pinned chats and the 10 newest others; with one, every chat whose title matches, and the
 * other sections only matching chats.
 */
export function sidebarSections<T extends ListedChat>(
  chats: readonly T[],
  query: string,
): SidebarSections<T> {
  const ordered = orderListedChats(chats);
  const searching = query.trim() !== '';
  const listed = searching ? ordered.filter((chat) => matchesTitleFilter(query, chat.title)) : ordered;
  const recents = searching
    ? listed
    : [
        ...listed.filter((chat) => chat.pinnedAt !== null),
        ...listed.filter((chat) => chat.pinnedAt === null).slice(0, RECENT_UNPINNED_COUNT),
      ];
  const byFolder = new Map<string, T[]>();
  for (const chat of listed) {
    if (chat.folderId === null) continue;
    byFolder.set(chat.folderId, [...(byFolder.get(chat.folderId) ?? []), chat]);
  }
  return { recents, unfiled: listed.filter((chat) => chat.folderId === null), byFolder };
}

/** While searching, a folder shows when its name matches or it holds a matching chat. */
export function folderShown(name: string, matchingChats: number, query: string): boolean {
  return sectionShown([name], matchingChats, query);
}

/** The first pages of a list: 60 entries a page. */
export function pageOf<T>(items: readonly T[], pages: number): { shown: T[]; more: boolean } {
  const count = PAGE_SIZE * Math.max(1, pages);
  return { shown: items.slice(0, count), more: items.length > count };
}

/**
 * While searching, a section shows when its label (or one of its other labels, such as the
 * folders' "New folder") matches or it has entries.
 */
export function sectionShown(labels: readonly string[], entries: number, query: string): boolean {
  return query.trim() === '' || entries > 0 || labels.some((label) => matchesTitleFilter(query, label));
}

/** How long the "Pinned" group flashes after a chat is pinned. */
export const PINNED_FLASH_MS = 1450;
