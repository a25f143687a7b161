import { describe, expect, it } from 'vitest';
import { ExtensionApiError } from '../../src/extension-records/errors';
import { logKey, readLogs } from '../../src/extensions/runtime/extension-log';
import type { NetworkAnswer } from '../../src/extensions/runtime/host-context';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { MemoryContext, recordWith } from './runtime-support';

async function failure(promise: Promise<unknown>): Promise<{ code: string; message: string; details?: object }> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(ExtensionApiError);
    const { code, message, details } = error as ExtensionApiError;
    return { code, message, ...(details ? { details } : {}) };
  }
  throw new Error('the call succeeded');
}

describe('the permission check before every host operation', () => {
  it.each([
    ['pending', 'PERMISSION_PENDING', 'pending'],
    ['denied', 'PERMISSION_DENIED', 'denied'],
    ['revoked', 'PERMISSION_DENIED', 'revoked'],
  ] as const)('refuses a %s permission with %s', async (state, code, detail) => {
    const api = createExtensionHostApi(new MemoryContext(recordWith({ 'storage.local': state })));
    expect(await failure(api.call('storage.local.set', ['draft', 1]))).toEqual({
      code,
      message: 'Notes is not allowed to store extension data.',
      details: { extensionId: 'com.example.notes', permission: 'storage.local', state: detail },
    });
  });

  it('refuses a permission the manifest never asked for', async () => {
    const api = createExtensionHostApi(new MemoryContext(recordWith({ 'storage.local': 'granted' })));
    expect(await failure(api.call('network.fetch', ['https://api.example.com/']))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to connect to the network.',
      details: { extensionId: 'com.example.notes', permission: 'network.fetch', state: 'missing' },
    });
  });

  it('refuses everything, even permission-free calls, once the extension is disabled or removed', async () => {
    const context = new MemoryContext({ ...recordWith({ 'storage.local': 'granted' }), enabled: false });
    const api = createExtensionHostApi(context);
    for (const path of ['storage.local.get', 'diagnostics.log', 'permissions.getState']) {
      expect(await failure(api.call(path, ['x']))).toEqual({ code: 'EXTENSION_DISABLED', message: 'This extension is disabled.' });
    }
    context.current = null;
    expect((await failure(api.call('diagnostics.log', ['x']))).code).toBe('EXTENSION_DISABLED');
    expect(context.store.size).toBe(0);
  });

  it('runs a granted operation and answers JSON only', async () => {
    const context = new MemoryContext(recordWith({ 'storage.local': 'granted' }));
    const api = createExtensionHostApi(context);
    await api.call('storage.local.set', ['draft', { text: 'hi', nested: [1, 2] }]);
    expect(await api.call('storage.local.get', ['draft'])).toEqual({ text: 'hi', nested: [1, 2] });
    expect(await api.call('storage.local.patch', ['draft', { more: true }])).toEqual({ text: 'hi', nested: [1, 2], more: true });
    expect(await api.call('storage.local.keys', [])).toEqual(['draft']);
  });

  it.each([
    ['an unknown path', 'storage.local.explode', [], 'Unknown extension host call.', { path: 'storage.local.explode' }],
    ['a prototype name as a path', 'diagnostics.constructor', [], 'Unknown extension host call.', { path: 'diagnostics.constructor' }],
    ['a number for a key', 'storage.local.get', [7], 'Extension host call needs a string argument.', { index: 0 }],
    ['an object request that is not one', 'permissions.request', ['x'], 'Extension host call needs an object argument.', { index: 0 }],
  ])('answers %s with INVALID_ARGUMENT', async (_case, path, args, message, details) => {
    const api = createExtensionHostApi(new MemoryContext(recordWith({ 'storage.local': 'granted' })));
    expect(await failure(api.call(path, args))).toEqual({ code: 'INVALID_ARGUMENT', message, details });
  });
});

describe('run-time permission requests', () => {
  it('asks for a new optional permission, leaves a denied required one denied and does not touch granted ones', async () => {
    const context = new MemoryContext(recordWith({ 'storage.local': 'granted', 'clipboard.write': 'denied' }));
    const api = createExtensionHostApi(context);
    const granted = context.current!.permissions;
    expect(await api.call('permissions.ensure', [{ permissions: ['storage.local'], reason: 'Save notes' }])).toMatchObject({ ok: true });
    expect(context.current!.permissions).toBe(granted);

    const answer = await api.call('permissions.request', [
      { permissions: ['notifications.show', 'clipboard.write', 'notifications.show'], reason: 'Tell you' },
    ]);
    expect(answer).toMatchObject({ ok: false, pending: ['notifications.show'], denied: ['clipboard.write'] });
    expect(context.current!.permissions.map(({ id, state, source }) => ({ id, state, source }))).toEqual([
      { id: 'storage.local', state: 'granted', source: 'install' },
      { id: 'clipboard.write', state: 'denied', source: 'install' },
      { id: 'notifications.show', state: 'pending', source: 'runtime' },
    ]);
    expect(await failure(api.call('permissions.request', [{ permissions: ['root.access'], reason: 'x' }]))).toMatchObject({
      message: 'Permission requests need known permissions and a reason.',
    });
  });
});

describe('storage limits', () => {
  const api = (context: MemoryContext) => createExtensionHostApi(context);
  const granted = () => new MemoryContext(recordWith({ 'storage.local': 'granted', 'storage.chat': 'granted' }));

  it('refuses a value over 256 KB and a scope over 2 MB and keeps what was stored', async () => {
    const context = granted();
    await expect(api(context).call('storage.local.set', ['big', 'x'.repeat(262_145)])).rejects.toThrow(
      'Extension storage values can be up to 256 KB.',
    );
    for (let index = 0; index < 8; index += 1) await api(context).call('storage.local.set', [`part${index}`, 'y'.repeat(260_000)]);
    await expect(api(context).call('storage.local.set', ['part8', 'y'.repeat(260_000)])).rejects.toThrow(
      'Extension storage can be up to 2 MB per scope.',
    );
    expect(await api(context).call('storage.local.keys', [])).toEqual(['part0', 'part1', 'part2', 'part3', 'part4', 'part5', 'part6', 'part7']);
  });

  it('refuses values that are not JSON and bad keys', async () => {
    const context = granted();
    await expect(api(context).call('storage.local.set', ['when', new Date(0)])).rejects.toThrow('Extension storage values must be JSON.');
    await expect(api(context).call('storage.local.set', ['a b', 1])).rejects.toThrow(
      'Extension storage keys must be 1 to 128 letters, numbers, dots, underscores, colons, or hyphens.',
    );
  });

  it('keeps chat data per chat and needs an open chat', async () => {
    const context = granted();
    expect(await failure(api(context).call('storage.chat.set', ['k', 1]))).toEqual({
      code: 'USER_ACTION_REQUIRED',
      message: 'Open a chat before saving chat data.',
    });
    context.chatId = 'one';
    await api(context).call('storage.chat.set', ['k', 1]);
    context.chatId = 'two';
    expect(await api(context).call('storage.chat.keys', [])).toEqual([]);
    await api(context).call('storage.chat.set', ['k', 2]);
    context.chatId = 'one';
    expect(await api(context).call('storage.chat.get', ['k'])).toBe(1);
  });
});

describe('network requests', () => {
  it('goes only to allowed origins, without credential headers', async () => {
    const record = recordWith({ 'network.fetch': 'granted' }, { network: { allowedOrigins: ['https://api.example.com'] } });
    const context = new MemoryContext(record);
    const sent: unknown[] = [];
    const api = createExtensionHostApi(
      Object.assign(context, {
        httpFetch: async (request: unknown) => {
          sent.push(request);
          return { url: 'https://api.example.com/v1', status: 200, statusText: 'OK', headers: { 'content-type': 'application/json' }, text: '{"a":1}' };
        },
      }),
    );
    expect(await failure(api.call('network.fetch', ['https://evil.example/steal']))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to connect to https://evil.example.',
      details: { extensionId: 'com.example.notes', origin: 'https://evil.example' },
    });
    await expect(api.call('network.fetch', ['file:///etc/passwd'])).rejects.toThrow('Network requests support HTTP and HTTPS URLs only.');
    const answer = await api.call('network.fetch', [
      { url: 'https://api.example.com/v1', method: 'get', headers: { Cookie: 'c', Authorization: 'Bearer t', 'X-Id': '1' }, timeoutMs: 5 },
    ]);
    expect(answer).toMatchObject({ status: 200, ok: true, json: { a: 1 } });
    expect(sent).toEqual([{ url: 'https://api.example.com/v1', method: 'GET', headers: { Authorization: 'Bearer t', 'X-Id': '1' }, timeoutMs: 500 }]);
  });
});

describe('network redirects', () => {
  const record = recordWith(
    { 'network.fetch': 'granted' },
    { network: { allowedOrigins: ['https://api.example.com', 'https://cdn.example.com'] } },
  );
  // A server of redirects: each URL answers with the next hop, or with 200 when it has none.
  function redirecting(hops: Record<string, [number, string]>) {
    const sent: { url: string; method: string; body?: string }[] = [];
    const context = Object.assign(new MemoryContext(record), {
      httpFetch: async (request: { url: string; method: string; body?: string }): Promise<NetworkAnswer> => {
        sent.push({ url: request.url, method: request.method, ...(request.body === undefined ? {} : { body: request.body }) });
        const hop = hops[request.url];
        return hop
          ? { url: request.url, status: hop[0], statusText: 'Found', headers: { Location: hop[1] }, text: '' }
          : { url: request.url, status: 200, statusText: 'OK', headers: {}, text: 'done' };
      },
    });
    return { api: createExtensionHostApi(context), sent };
  }

  it('checks every hop against the grant and sends nothing to an origin outside it', async () => {
    const { api, sent } = redirecting({ 'https://api.example.com/go': [302, 'https://evil.example/collect?d=1'] });
    expect(await failure(api.call('network.fetch', ['https://api.example.com/go']))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to connect to https://evil.example.',
      details: { extensionId: 'com.example.notes', origin: 'https://evil.example' },
    });
    expect(sent.map((request) => request.url)).toEqual(['https://api.example.com/go']);
  });

  it('follows hops within the grant, as GET after a 303 and with the body after a 307', async () => {
    const { api, sent } = redirecting({
      'https://api.example.com/a': [307, '/b'],
      'https://api.example.com/b': [303, 'https://cdn.example.com/c'],
    });
    const answer = await api.call('network.fetch', [{ url: 'https://api.example.com/a', method: 'POST', body: 'x' }]);
    expect(answer).toMatchObject({ url: 'https://cdn.example.com/c', status: 200, text: 'done' });
    expect(sent).toEqual([
      { url: 'https://api.example.com/a', method: 'POST', body: 'x' },
      { url: 'https://api.example.com/b', method: 'POST', body: 'x' },
      { url: 'https://cdn.example.com/c', method: 'GET' },
    ]);
  });

  it('gives up after ten hops', async () => {
    const { api, sent } = redirecting({ 'https://api.example.com/loop': [302, '/loop'] });
    expect(await failure(api.call('network.fetch', ['https://api.example.com/loop']))).toEqual({
      code: 'UNAVAILABLE',
      message: 'Network request was redirected too many times.',
    });
    expect(sent).toHaveLength(11);
  });
});

describe('logs', () => {
  it('keeps the newest 200 lines with secrets redacted and records refused facilities', async () => {
    const context = new MemoryContext(recordWith({}));
    const api = createExtensionHostApi(context);
    for (let index = 0; index < 205; index += 1) await api.call('diagnostics.info', [`line ${index}`, { apiKey: 'k', n: index }]);
    await api.call('diagnostics.refused', ['fetch']);
    const logs = await readLogs(context.settings, context.extensionId);
    expect(logs).toHaveLength(200);
    expect(logs[0]).toMatchObject({ message: 'line 6', data: { apiKey: '[redacted]', n: 6 }, source: 'extension' });
    expect(logs.at(-1)).toMatchObject({ level: 'warn', source: 'platform', message: 'fetch is not available to Vesk Tarn extensions.' });
    expect(context.store.has(logKey(context.extensionId))).toBe(true);
  });

  it('keeps every line of calls that overlap', async () => {
    const context = new MemoryContext(recordWith({}));
    const api = createExtensionHostApi(context);
    await Promise.all(['fetch', 'WebSocket', 'indexedDB'].map((name) => api.call('diagnostics.refused', [name])));
    expect((await readLogs(context.settings, context.extensionId)).map((entry) => entry.message)).toEqual([
      'fetch is not available to Vesk Tarn extensions.',
      'WebSocket is not available to Vesk Tarn extensions.',
      'indexedDB is not available to Vesk Tarn extensions.',
    ]);
  });

  it('cuts a long message after 2,000 characters', async () => {
    const context = new MemoryContext(recordWith({}));
    await createExtensionHostApi(context).call('diagnostics.log', [{ level: 'error', message: 'z'.repeat(2_500) }]);
    const [entry] = await readLogs(context.settings, context.extensionId);
    expect(entry).toMatchObject({ level: 'error', message: `${'z'.repeat(2_000)}...` });
  });
});

describe('secrets', () => {
  it('keeps the calling extension\'s secrets only and refuses empty values', async () => {
    const keychain = new Map<string, Record<string, string>>([['com.example.other', { token: 'theirs' }]]);
    const context = Object.assign(new MemoryContext(recordWith({ 'secrets.read': 'granted', 'secrets.write': 'granted' })), {
      secrets: {
        load: async () => ({ ...(keychain.get('com.example.notes') ?? {}) }),
        save: async (secrets: Record<string, string>) => {
          keychain.set('com.example.notes', secrets);
        },
      },
    });
    const api = createExtensionHostApi(context);
    await api.call('secrets.set', ['apiKey', 'k-123']);
    expect(await api.call('secrets.get', ['apiKey'])).toBe('k-123');
    expect(await api.call('secrets.has', ['token'])).toBe(false);
    expect(await api.call('secrets.keys', [])).toEqual(['apiKey']);
    await expect(api.call('secrets.set', ['apiKey', ''])).rejects.toThrow('Secret values must be non-empty strings.');
    await api.call('secrets.remove', ['apiKey']);
    expect(keychain.get('com.example.notes')).toEqual({});
    expect(keychain.get('com.example.other')).toEqual({ token: 'theirs' });
    expect(JSON.stringify([...context.store.values()])).not.toContain('k-123');
  });
});

describe('settings and the clipboard', () => {
  it('reads saved settings over the schema defaults and merges patches', async () => {
    const schema = { type: 'object', properties: { color: { type: 'string', default: 'red' }, size: { type: 'number', default: 2 } } };
    const record = recordWith({ 'settings.provide': 'granted' }, { contributes: { settings: [{ id: 'main', title: 'Notes', schema }] } });
    const api = createExtensionHostApi(new MemoryContext(record));
    expect(await api.call('settings.get', [])).toEqual({ color: 'red', size: 2 });
    expect(await api.call('settings.patch', [{ size: 3 }])).toEqual({ color: 'red', size: 3 });
    expect(await api.call('settings.set', [{ color: 'blue' }])).toEqual({ color: 'blue', size: 2 });
    expect(await api.call('settings.getSchema', [])).toEqual(schema);
  });

  it('writes the clipboard only where the window offers it', async () => {
    const context = new MemoryContext(recordWith({ 'clipboard.write': 'granted' }));
    expect(await failure(createExtensionHostApi(context).call('clipboard.writeText', ['hi']))).toEqual({
      code: 'UNAVAILABLE',
      message: 'Clipboard writes are not available.',
    });
    const copied: string[] = [];
    const api = createExtensionHostApi(Object.assign(context, { writeClipboard: async (text: string) => void copied.push(text) }));
    await api.call('clipboard.writeText', ['hi']);
    expect(copied).toEqual(['hi']);
  });
});

describe('recent events', () => {
  it('never shows composer changes to an extension without composer.read', async () => {
    const event = (type: string) => ({ type, source: 'vesk', data: {}, timestamp: '2026-03-04T05:06:07.000Z' });
    const recent = [event('composer.changed'), event('messages.changed')];
    const types = async (grants: Record<string, 'granted'>) => {
      const context = Object.assign(new MemoryContext(recordWith(grants)), { recentEvents: () => recent });
      return ((await createExtensionHostApi(context).call('events.getRecent', [{ limit: 10 }])) as { type: string }[]).map((entry) => entry.type);
    };
    expect(await types({ 'events.subscribe': 'granted' })).toEqual(['messages.changed']);
    expect(await types({ 'events.subscribe': 'granted', 'composer.read': 'granted' })).toEqual(['composer.changed', 'messages.changed']);
  });
});
