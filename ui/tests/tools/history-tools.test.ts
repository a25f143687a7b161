import { describe, expect, it } from 'vitest';
import type { ChatHistoryHit, ChatHistoryWindow } from '../../src/data/chat-history';
import { historyQueryShortened } from '../../src/data/history-query';
import { runHistoryFetch } from '../../src/tools/history/history-fetch';
import {
  mergeVariantHits,
  queryVariants,
  readHistorySearchInput,
  runHistorySearch,
} from '../../src/tools/history/history-search';

function hit(messageId: string, score: number, extra: Partial<ChatHistoryHit> = {}): ChatHistoryHit {
  return {
    conversationId: `c-${messageId}`,
    conversationTitle: 'Release plan',
    conversationUpdatedAt: '2025-02-01T00:00:00Z',
    workspacePath: null,
    folderId: null,
    botId: null,
    sessionKind: 'chat',
    pinnedAt: null,
    messageId,
    role: 'user',
    sourceKind: 'message',
    snippet: `snippet of ${messageId}`,
    contentLength: 10,
    messageSequence: 1,
    messageCreatedAt: '2025-02-01T10:00:00Z',
    rank: -1,
    score,
    matchKind: 'fts',
    matchReasons: ['fts', 'content_phrase'],
    ...extra,
  };
}

const call = (input: unknown) => ({ id: 't1', name: 'history_search', input: input as Record<string, unknown> });

describe('history_search input', () => {
  it.each([
    [null, 'History search requires a search request.'],
    [['query'], 'History search requires a search request.'],
    [{}, 'History search requires a query.'],
    [{ query: '   ' }, 'History search requires a query.'],
  ])('refuses %j', (input, error) => {
    expect(readHistorySearchInput(input)).toBe(error);
  });

  it('maps the tool keys onto the backend filters', () => {
    expect(
      readHistorySearchInput({
        query: ' plan ',
        limit: 70.9,
        chat_id: ' c1 ',
        role: 'assistant',
        source: 'summaries',
        createdAfter: '2025-01-01',
        created_before: '2025-02-01',
        expand_query: false,
      }),
    ).toEqual({
      query: 'plan',
      limit: 50,
      expand: false,
      filters: {
        conversationId: 'c1',
        roles: ['assistant'],
        sourceKinds: ['summary'],
        createdAfter: '2025-01-01',
        createdBefore: '2025-02-01',
      },
    });
    expect(readHistorySearchInput({ query: 'x', limit: 0, roles: ['user', 'tool', 'user'], source: 'all' }))
      .toEqual({ query: 'x', limit: 1, expand: true, filters: { roles: ['user'] } });
  });
});

describe('history_search variants', () => {
  it.each([
    [
      'what did we decide about the release plan',
      ['what did we decide about the release plan', 'decide release plan', 'decide release', 'release plan'],
    ],
    ['Release plan', ['Release plan']],
    ['tell me about x', ['tell me about x']],
    [
      'budget numbers from quarterly finance review',
      ['budget numbers from quarterly finance review', 'budget numbers quarterly finance review'],
    ],
    ['alpha beta gamma delta', ['alpha beta gamma delta', 'beta gamma delta', 'alpha beta gamma']],
  ])('%s', (query, variants) => {
    expect(queryVariants(query, true).slice(0, variants.length)).toEqual(variants);
    expect(queryVariants(query, true).length).toBeLessThanOrEqual(4);
    expect(queryVariants(query, false)).toEqual([query]);
  });
});

describe('history_search merge', () => {
  it('adds 10 to the first variant, takes 2 per index from later ones and 2 per extra variant', () => {
    const merged = mergeVariantHits(
      [[hit('a', 50)], [hit('b', 70), hit('a', 40)], [hit('a', 45)], [hit('a', 30)]],
      8,
    );
    expect(merged.map(({ hit: h, score, variants }) => [h.messageId, score, variants])).toEqual([
      ['b', 68, [1]],
      ['a', 66, [0, 1, 2, 3]],
    ]);
  });

  it('breaks ties by the own score, the rank and the newer chat', () => {
    const merged = mergeVariantHits(
      [[hit('old', 50, { conversationUpdatedAt: '2024-01-01T00:00:00Z' }), hit('new', 50), hit('ranked', 50, { rank: -3 })]],
      2,
    );
    expect(merged.map(({ hit: h }) => h.messageId)).toEqual(['ranked', 'new']);
  });
});

describe('history_search results', () => {
  it('writes the hits for the model with the variants that found them', async () => {
    const asked: unknown[] = [];
    const result = await runHistorySearch(call({ query: 'the release plan please' }), async (request) => {
      asked.push(request);
      return request.query === 'the release plan please' ? [hit('m1', 100.4)] : [hit('m1', 90)];
    });
    expect(asked).toEqual([
      { query: 'the release plan please', limit: 8 },
      { query: 'release plan', limit: 8 },
    ]);
    expect(result.isError).toBe(false);
    expect(result.content).toBe(
      [
        'Found 1 chat history result for "the release plan please":',
        'Searched queries: "the release plan please", "release plan"',
        '',
        '1. Release plan',
        '   source: user message',
        '   score: 112 (fts, content_phrase)',
        '   matched_query: "the release plan please", "release plan"',
        '   updated: 2025-02-01T00:00:00.000Z',
        '   message_created: 2025-02-01T10:00:00.000Z',
        '   snippet: snippet of m1',
        '   chat_id: c-m1',
        '   message_id: m1',
        '',
        'Before answering from these snippets, use history_fetch with a chat_id and message_id from the best result to read surrounding context.',
      ].join('\n'),
    );
    expect(result.metadata).toEqual({
      historySearch: {
        query: 'the release plan please',
        searchedQueries: ['the release plan please', 'release plan'],
        resultCount: 1,
        topResults: [{ chatId: 'c-m1', messageId: 'm1', title: 'Release plan' }],
      },
    });
  });

  it('says when nothing was found and reports a failing backend', async () => {
    const none = await runHistorySearch(call({ query: 'zebra', expand_query: false }), async () => []);
    expect(none).toMatchObject({ isError: false, content: 'No chat history results for "zebra".' });
    const failed = await runHistorySearch(call({ query: 'zebra' }), async () => {
      throw new Error('Failed to search chat history: disk I/O error');
    });
    expect(failed).toMatchObject({
      isError: true,
      content: 'History search failed: Failed to search chat history: disk I/O error',
    });
  });
});

describe('a query the search shortens', () => {
  const words = (count: number, word = (i: number) => `w${i}`) => Array.from({ length: count }, (_, i) => word(i)).join(' ');
  it.each([
    ['256 words', words(256), false],
    ['257 words', words(257), true],
    ['257 words with punctuation between them', words(257).replaceAll(' ', ', '), true],
    ['256 words and repeats of them in another case', `${words(256)} W0 w1`, false],
    ['256 words and words of "*" alone', `${words(256)} * **`, false],
    ['a word of 1,000 characters', 'x'.repeat(1000), false],
    ['a word of 1,001 characters', 'x'.repeat(1001), true],
    ['a word of 1,001 letters of two bytes', 'ü'.repeat(1001), true],
    ['a short query', 'the release plan', false],
  ])('%s: %s', (_name, query, shortened) => {
    expect(historyQueryShortened(query)).toBe(shortened);
  });

  it('tells the model the query was shortened, with and without results', async () => {
    const note = 'The search used only the first 256 words of the query, each cut to 1,000 characters.';
    const query = words(300);
    const none = await runHistorySearch(call({ query, expand_query: false }), async () => []);
    expect(String(none.content).split('\n')).toEqual([`No chat history results for "${query}".`, note]);
    const found = await runHistorySearch(call({ query, expand_query: false }), async () => [hit('m1', 80)]);
    expect(String(found.content).split('\n').slice(0, 2)).toEqual([`Found 1 chat history result for "${query}":`, note]);
  });
});

describe('history_fetch', () => {
  const window: ChatHistoryWindow = {
    conversationId: 'c1',
    conversationTitle: 'Trip',
    conversationUpdatedAt: '2025-05-01T00:00:00Z',
    workspacePath: null,
    folderId: null,
    botId: null,
    sessionKind: 'chat',
    pinnedAt: null,
    anchorMessageId: 'm2',
    messages: [
      {
        messageId: 'm1',
        role: 'user',
        sourceKind: 'summary',
        content: 'first line\nsecond line',
        contentLength: 22,
        truncated: false,
        messageSequence: 1,
        messageCreatedAt: '2025-05-01T00:00:00Z',
      },
      {
        messageId: 'm2',
        role: 'assistant',
        sourceKind: 'message',
        content: 'cut',
        contentLength: 9000,
        truncated: true,
        messageSequence: 2,
        messageCreatedAt: '2025-05-01T00:01:00Z',
      },
    ],
  };

  it('clamps the request and writes the window', async () => {
    const asked: unknown[] = [];
    const result = await runHistoryFetch(
      { id: 't', name: 'history_fetch', input: { chat_id: ' c1 ', message_id: 'm2', before: 100, after: -3, max_chars_per_message: 0 } },
      async (request) => {
        asked.push(request);
        return window;
      },
    );
    expect(asked).toEqual([
      { conversationId: 'c1', messageId: 'm2', before: 49, after: 0, limit: 9, includeSummaries: true, maxCharsPerMessage: 1 },
    ]);
    expect(result.content).toBe(
      [
        'Chat: Trip',
        'chat_id: c1',
        'updated: 2025-05-01T00:00:00.000Z',
        'anchor_message_id: m2',
        '',
        'Messages (2):',
        '',
        '1. summary 2025-05-01T00:00:00.000Z',
        '   message_id: m1',
        '   sequence: 1',
        '   content_length: 22',
        '   content:',
        '     first line',
        '     second line',
        '',
        '2. assistant message 2025-05-01T00:01:00.000Z',
        '   message_id: m2',
        '   sequence: 2',
        '   content_length: 9000 (truncated)',
        '   content:',
        '     cut',
      ].join('\n'),
    );
    expect(result.metadata).toEqual({ historyFetch: { chatId: 'c1', messageId: 'm2', messageCount: 2 } });
  });

  it.each([
    ['a string', 'History fetch requires a request.'],
    [{ message_id: 'm1' }, 'History fetch requires a chat_id.'],
  ])('refuses %j', async (input, error) => {
    const result = await runHistoryFetch({ id: 't', name: 'history_fetch', input: input as never }, async () => window);
    expect(result).toMatchObject({ isError: true, content: error });
  });

  it('reports a failing backend', async () => {
    const result = await runHistoryFetch({ id: 't', name: 'history_fetch', input: { chat_id: 'gone' } }, async () => {
      throw new Error('Chat was not found in searchable history.');
    });
    expect(result).toMatchObject({ isError: true, content: 'History fetch failed: Chat was not found in searchable history.' });
  });
});
