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
