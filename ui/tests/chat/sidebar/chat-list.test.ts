import { describe, expect, it } from 'vitest';
import type { ChatHistoryHit } from '../../../src/data/chat-history';
import {
  folderShown,
  orderListedChats,
  pageOf,
  sidebarSections,
} from '../../../src/chat/sidebar/chat-sections';
import {
  availableSearchModes,
  effectiveSearchMode,
  noResultsText,
  onePerConversation,
  sidebarSearchRequest,
  similarStatusText,
} from '../../../src/chat/sidebar/history-search';
import { conversationMarkdown, exportFileName } from '../../../src/chat/sidebar/markdown-export';
import {
  normalizeForSearch,
  titleMatchScore,
  titleWordScore,
} from '../../../src/chat/sidebar/title-search';

const chat = (id: string, updatedAt: string, extra: { pinnedAt?: string; folderId?: string; title?: string } = {}) => ({
  id,
  title: extra.title ?? id,
  updatedAt,
  pinnedAt: extra.pinnedAt ?? null,
  folderId: extra.folderId ?? null,
});

describe('title filter', () => {
  it('normalises case, accents, compatibility forms and punctuation', () => {
    expect(normalizeForSearch('  Café-Plans ＡＢＣ (v2)! ')).toBe('cafe plans abc v2');
  });

  it.each([
    ['plan', 'plan', 120],
    ['plan', 'planning trip', 100],
    ['trip', 'planning trip', 92],
    ['ann', 'planning trip', 76],
    ['pln', 'plan', 41],
    ['ptp', 'planning trip', 24],
    ['xyz', 'planning trip', null],
  ])('%s in %s scores %s', (word, title, score) => {
    expect(titleWordScore(word, title)).toBe(score);
  });

  it('needs every word of the query', () => {
    expect(titleMatchScore('trip plan', 'Planning a Trip')).toBe(192);
    expect(titleMatchScore('trip zebra', 'Planning a Trip')).toBeNull();
  });
});

describe('sidebar sections', () => {
  const chats = [
    chat('old', '2025-01-01', { folderId: 'f1' }),
    chat('pin-old', '2025-01-02', { pinnedAt: '2025-02-01' }),
    chat('pin-new', '2025-01-03', { pinnedAt: '2025-03-01', title: 'Garden plan' }),
    ...Array.from({ length: 12 }, (_, i) => chat(`c${String(i).padStart(2, '0')}`, `2025-06-${String(i + 1).padStart(2, '0')}`)),
    chat('c00', '2030-01-01'),
  ];

  it('orders pinned by pin, then by update, one entry per id', () => {
    expect(orderListedChats(chats).map((c) => c.id).slice(0, 4)).toEqual(['pin-new', 'pin-old', 'c11', 'c10']);
    expect(orderListedChats(chats).filter((c) => c.id === 'c00')).toHaveLength(1);
  });

  it('lists the pinned and the ten newest others in Recents, the rest by folder', () => {
    const sections = sidebarSections(chats, '');
    expect(sections.recents.map((c) => c.id)).toEqual([
      'pin-new', 'pin-old', 'c11', 'c10', 'c09', 'c08', 'c07', 'c06', 'c05', 'c04', 'c03', 'c02',
    ]);
    expect(sections.byFolder.get('f1')?.map((c) => c.id)).toEqual(['old']);
    expect(sections.unfiled).toHaveLength(chats.length - 2);
  });

  it('lists every matching chat while searching', () => {
    const sections = sidebarSections(chats, 'garden');
    expect(sections.recents.map((c) => c.id)).toEqual(['pin-new']);
    expect(sections.unfiled.map((c) => c.id)).toEqual(['pin-new']);
    expect(folderShown('Work', 0, 'garden')).toBe(false);
    expect(folderShown('Garden club', 0, 'garden')).toBe(true);
    expect(folderShown('Work', 1, 'garden')).toBe(true);
  });

  it('pages by sixty', () => {
    const items = Array.from({ length: 130 }, (_, i) => i);
    expect(pageOf(items, 1)).toMatchObject({ more: true });
    expect(pageOf(items, 1).shown).toHaveLength(60);
    expect(pageOf(items, 2).shown).toHaveLength(120);
    expect(pageOf(items, 3)).toMatchObject({ more: false });
  });
});

describe('sidebar history search', () => {
  const now = Date.parse('2025-07-31T00:00:00.000Z');
  const scope = { folderId: 'f1', workspacePath: '/home/me/atlas' };

  it.each([
    ['text', { searchMode: 'keyword' }],
    ['similar', { searchMode: 'semantic' }],
    ['pinned', { searchMode: 'keyword', pinnedOnly: true }],
    ['summaries', { searchMode: 'keyword', sourceKinds: ['summary'] }],
    ['recent', { searchMode: 'keyword', updatedAfter: '2025-07-01T00:00:00.000Z' }],
    ['folder', { searchMode: 'keyword', folderId: 'f1' }],
    ['workspace', { searchMode: 'keyword', workspacePath: '/home/me/atlas' }],
  ] as const)('%s sends its request', (mode, extra) => {
    expect(sidebarSearchRequest('plan', mode, scope, now)).toEqual({ query: 'plan', limit: 200, ...extra });
  });

  it('offers the scoped modes only with their scope and falls back to Text', () => {
    const none = { folderId: null, workspacePath: null };
    expect(availableSearchModes(none)).toEqual(['text', 'similar', 'pinned', 'summaries', 'recent']);
    expect(availableSearchModes(scope)).toContain('workspace');
    expect(effectiveSearchMode('folder', none)).toBe('text');
    expect(effectiveSearchMode('folder', scope)).toBe('folder');
    expect(noResultsText('folder')).toBe('No text matches in this folder.');
    expect(noResultsText('workspace')).toBe('No text matches in this workspace.');
    expect(noResultsText('similar')).toBe('No similar chats found.');
    expect(noResultsText('recent')).toBe('No text matches.');
  });

  it.each([
    [undefined, 'Set up Related Search in Settings > Chat Search.'],
    [{ installed: false }, 'Set up Related Search in Settings > Chat Search.'],
    [{ installed: true, indexReady: false }, 'Search is getting ready.'],
    [{ installed: true, indexReady: true, pendingConversations: 1 }, '1 chat is waiting to appear in related results.'],
    [{ installed: true, indexReady: true, pendingConversations: 3 }, '3 chats are waiting to appear in related results.'],
    [{ installed: true, indexReady: true, pendingConversations: 0 }, null],
  ])('the Similar status of %j is %s', (freshness, text) => {
    const full = freshness && { totalConversations: 0, pendingConversations: 0, lastIndexedAt: null, ...freshness };
    expect(similarStatusText(full)).toBe(text);
  });

  it('keeps the first hit of each conversation', () => {
    const hit = (conversationId: string, messageId: string) =>
      ({ conversationId, messageId }) as ChatHistoryHit;
    expect(onePerConversation([hit('a', '1'), hit('b', '2'), hit('a', '3')]).map((h) => h.messageId)).toEqual(['1', '2']);
  });
});

describe('markdown export', () => {
  it('writes the title, the messages in order and the tool calls', () => {
    const toolCall = (name: string, input: Record<string, unknown>) => ({ id: name, name, input, status: 'completed' as const });
    expect(
      conversationMarkdown('Trip', [
        { role: 'assistant', sequence: 2, content: 'Done.', toolCalls: [toolCall('read_file', { path: 'a.txt' }), toolCall('shell', { command: 'ls' }), toolCall('web_search', { query: 'x' })] },
        { role: 'user', sequence: 1, content: 'Plan it', toolCalls: null },
        { role: 'tool', sequence: 3, content: 'ignored', toolCalls: null },
      ]),
    ).toBe(
      [
        '# Trip', '',
        '## User', '', 'Plan it', '', '---', '',
        '## Assistant', '', 'Done.', '',
        '> **read_file**: a.txt', '', '> **shell**: ls', '', '> **web_search**: {"query":"x"}', '',
        '---', '',
        '---', '',
      ].join('\n'),
    );
    expect(exportFileName('Trip')).toBe('Trip.md');
    expect(exportFileName('../../etc/a\\b')).toBe('..-..-etc-a-b.md');
  });
});
