// The sidebar's rules for sections while searching, live search results and untouched chats.
import { describe, expect, it } from 'vitest';
import { sectionShown } from '../../../src/chat/sidebar/chat-sections';
import { dateGroupOf } from '../../../src/chat/sidebar/date-groups';
import { freshForFolder, movesIntoFolder } from '../../../src/chat/sidebar/fresh-chat';
import { liveResults } from '../../../src/chat/sidebar/history-search';
import type { ChatHistoryHit } from '../../../src/data/chat-history';

const untouched = {
  title: 'New Conversation',
  botId: null,
  sessionBotId: null,
  sessionKind: 'chat',
  messageCount: 0,
  folderId: null,
  workspacePath: null,
  directoryAccess: [],
  providerId: null,
  model: null,
};

describe('sections while searching', () => {
  it.each([
    [['Recents & Pinned'], 0, '', true],
    [['Recents & Pinned'], 0, 'garden', false],
    [['Recents & Pinned'], 2, 'garden', true],
    [['Recents & Pinned'], 0, 'recents', true],
    [['Folders', 'New folder'], 0, 'new fol', true],
    [['Folders', 'New folder'], 0, 'fld', true],
    [['Unfiled'], 0, 'trip', false],
  ] as const)('%j with %i entries for "%s" shows: %s', (labels, entries, query, shown) => {
    expect(sectionShown(labels, entries, query)).toBe(shown);
  });
});

describe('live search results', () => {
  const hit = (conversationId: string) => ({ conversationId, conversationTitle: 'old' }) as ChatHistoryHit;
  const chats = [
    { id: 'a', title: 'Renamed', pinnedAt: '2026-01-01' },
    { id: 'b', title: 'Other', pinnedAt: null },
  ];
  it('show the chats as they are now and drop deleted ones', () => {
    const rows = liveResults([hit('b'), hit('gone'), hit('a')], chats, 'text');
    expect(rows.map((row) => [row.chat.id, row.chat.title])).toEqual([
      ['b', 'Other'],
      ['a', 'Renamed'],
    ]);
  });
  it('drop unpinned chats in Pinned mode only', () => {
    expect(liveResults([hit('a'), hit('b')], chats, 'pinned').map((row) => row.chat.id)).toEqual(['a']);
    expect(liveResults([hit('a'), hit('b')], chats, 'recent').map((row) => row.chat.id)).toEqual(['a', 'b']);
  });
});

describe('untouched chats', () => {
  it.each([
    [{}, 'f1', true],
    [{ folderId: 'f2' }, 'f1', true],
    [{ folderId: 'f1' }, 'f1', false],
    [{ title: 'Trip' }, 'f1', false],
    [{ botId: 'bot' }, 'f1', false],
    [{ messageCount: 1 }, 'f1', false],
  ])('%j moves into %s: %s', (change, folderId, moves) => {
    expect(movesIntoFolder({ ...untouched, ...change }, folderId)).toBe(moves);
  });

  it.each([
    [{}, null, true],
    [{ folderId: 'f1' }, 'f1', true],
    [{}, 'f1', false],
    [{ sessionBotId: 'bot' }, null, false],
    [{ sessionKind: 'bot' }, null, false],
    [{ messageCount: 2 }, null, false],
    [{ workspacePath: '/home/a/p' }, null, false],
    [{ directoryAccess: [{ path: '/x', mode: 'read' }] }, null, false],
    [{ providerId: 'p' }, null, false],
    [{ model: 'm' }, null, false],
  ])('%j is kept by New chat in %s: %s', (change, folderId, kept) => {
    expect(freshForFolder({ ...untouched, ...change } as typeof untouched, folderId)).toBe(kept);
  });
});

describe('date group of a moved chat', () => {
  it('is the group it falls into now', () => {
    const now = new Date(2025, 5, 15, 9);
    expect(dateGroupOf({ pinnedAt: null, updatedAt: new Date(2025, 5, 14, 23).toISOString() }, now)).toBe('Yesterday');
    expect(dateGroupOf({ pinnedAt: 'x', updatedAt: new Date(2020, 0, 1).toISOString() }, now)).toBe('Pinned');
  });
});
