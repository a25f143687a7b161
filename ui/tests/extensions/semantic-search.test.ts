import { describe, expect, it, vi } from 'vitest';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { MemoryContext, recordWith } from './runtime-support';

function api(state: 'granted' | 'pending' = 'granted') {
  const context = Object.assign(new MemoryContext(recordWith({ semantic_search: state })), {
    backend: vi.fn(async (_command: string, args: Record<string, unknown>) => ({ echoed: args })),
  });
  return { context, api: createExtensionHostApi(context) };
}

describe('semantic collections of an extension', () => {
  it('sends the calling extension’s id with each request', async () => {
    const { context, api: host } = api();
    await host.call('semanticSearch.delete', [{ collection: 'notes', ids: ['a', 'b', 'a'] }]);
    await host.call('semanticSearch.search', [{ collection: 'notes', query: 'release', limit: 9_000 }]);
    expect(context.backend.mock.calls).toEqual([
      ['extension_semantic_search_delete', { extensionId: 'com.example.notes', collection: 'notes', ids: ['a', 'b'] }],
      ['extension_semantic_search_search', { extensionId: 'com.example.notes', collection: 'notes', query: 'release', limit: 500 }],
    ]);
  });

  it.each([
    ['semanticSearch.upsert', { collection: 'c', items: Array.from({ length: 257 }, (_, i) => ({ id: `${i}`, text: 't' })) }, 'Send fewer Semantic Search items at once.'],
    ['semanticSearch.upsert', { collection: 'c', items: [{ id: 'x' }] }, 'Semantic Search items need an id and text.'],
    ['semanticSearch.search', { collection: 'c' }, 'Semantic Search needs a query.'],
    ['semanticSearch.clear', {}, 'Semantic Search requests need a collection.'],
  ])('%s refuses %j before the backend', async (path, request, message) => {
    const { context, api: host } = api();
    await expect(host.call(path, [request])).rejects.toThrow(message);
    expect(context.backend).not.toHaveBeenCalled();
  });

  it('needs the granted permission', async () => {
    const { api: host } = api('pending');
    await expect(host.call('semanticSearch.clear', ['c'])).rejects.toMatchObject({ code: 'PERMISSION_PENDING' });
  });
});

describe('chat history for extensions', () => {
  it('maps a search to the backend request, user and assistant roles only', async () => {
    const { searchRequest } = await import('../../src/extensions/runtime/services/history');
    expect(searchRequest({ query: ' deploy ', roles: ['user', 'tool', 'user'], role: 'assistant', source: 'summaries', chatId: 'c1', limit: 0 })).toEqual({
      query: 'deploy',
      limit: 1,
      conversationId: 'c1',
      roles: ['user', 'assistant'],
      sourceKinds: ['summary'],
      includeContent: false,
    });
    expect(() => searchRequest({})).toThrow('Chat history search needs a query.');
  });

  it('answers nothing until the extension platform has started', async () => {
    const search = vi.fn();
    const context = Object.assign(new MemoryContext(recordWith({ 'history.search': 'granted' })), {
      history: { ready: () => false, search, fetch: vi.fn() },
    });
    const host = createExtensionHostApi(context);
    await expect(host.call('messages.search', [{ query: 'x' }])).resolves.toEqual([]);
    await expect(host.call('messages.fetchHistory', [{ chatId: 'c1' }])).resolves.toEqual({ chatId: 'c1', messages: [] });
    expect(search).not.toHaveBeenCalled();
  });
});
