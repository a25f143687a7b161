import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { errorMessage, invoke, listen, listenInPage, once } from '../../src/lib/backend';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  delete window.__TARN_IPC__;
});

describe('invoke', () => {
  it('passes the command and its arguments and resolves with the result', async () => {
    bridge.commands.set('list_ollama_models', () => ['llama3', 'qwen3']);

    await expect(invoke('list_ollama_models', { baseUrl: 'http://localhost:11434' })).resolves.toEqual([
      'llama3',
      'qwen3',
    ]);
    expect(bridge.calls).toEqual([
      { cmd: 'list_ollama_models', args: { baseUrl: 'http://localhost:11434' } },
    ]);
  });

  it('sends an empty object when there are no arguments', async () => {
    bridge.commands.set('app_get_host_platform', () => 'linux');

    await invoke('app_get_host_platform');
    expect(bridge.calls[0]?.args).toEqual({});
  });

  it.each([
    { name: 'text', value: 'Failed to open the database: disk full' },
    { name: 'object', value: { code: 7, message: 'nope' } },
    { name: 'error', value: new Error('boom') },
  ])('rejects with the backend error value unchanged ($name)', async ({ value }) => {
    bridge.commands.set('app_get_host_platform', () => {
      throw value;
    });

    await expect(invoke('app_get_host_platform')).rejects.toBe(value);
  });

  it('rejects when the page has no backend bridge', async () => {
    delete window.__TARN_IPC__;

    await expect(invoke('app_get_host_platform')).rejects.toThrow(
      'The backend bridge is not available',
    );
  });

  it('does not compile for commands outside the map or wrong arguments', () => {
    const calls = () => [
      // @ts-expect-error a command the backend does not have
      invoke('app_get_host_platfrom'),
      // @ts-expect-error an argument missing
      invoke('secret_load', { area: 'providers' }),
      // @ts-expect-error an argument of the wrong type
      invoke('sync_set_database_ready', { ready: 'yes' }),
      // @ts-expect-error a command that needs arguments
      invoke('ensure_managed_chat_workspace'),
    ];
    expect(calls).toBeTypeOf('function');
  });
});

describe('listen', () => {
  it.each([
    { label: undefined, target: { kind: 'Any' } },
    { label: 'main', target: { kind: 'AnyLabel', label: 'main' } },
  ])('registers for $target.kind sources', async ({ label, target }) => {
    await listen('tarn:bot-update', () => undefined, label);

    expect([...bridge.registrations.values()]).toEqual([
      { event: 'tarn:bot-update', target, callbackId: expect.any(Number) },
    ]);
  });

  it('hands each event payload to the handler until unregistered', async () => {
    const received: unknown[] = [];
    const unlisten = await listen<{ n: number }>('tarn:channel-status', (payload) => received.push(payload));

    bridge.emit('tarn:channel-status', { n: 1 });
    bridge.emit('tarn:other', { n: 99 });
    bridge.emit('tarn:channel-status', { n: 2 });
    unlisten();
    bridge.emit('tarn:channel-status', { n: 3 });

    expect(received).toEqual([{ n: 1 }, { n: 2 }]);
    expect(bridge.registrations.size).toBe(0);
    expect(bridge.callbacks.size).toBe(0);
  });

  it('asks the backend to unlisten exactly once however often unlisten is called', async () => {
    const unlisten = await listen('tarn:bot-startup', () => undefined);
    const [eventId] = [...bridge.registrations.keys()];

    unlisten();
    unlisten();

    const unlistens = bridge.calls.filter((call) => call.cmd === 'plugin:event|unlisten');
    expect(unlistens).toEqual([{ cmd: 'plugin:event|unlisten', args: { event: 'tarn:bot-startup', eventId } }]);
  });

  it('drops its callback and rejects with the error when registration fails', async () => {
    bridge.failListen = 'event name not allowed';

    await expect(listen('bad name', () => undefined)).rejects.toBe('event name not allowed');
    expect(bridge.callbacks.size).toBe(0);
  });
});

describe('listenInPage', () => {
  it('registers one listener for the page and hands each event to the handlers present', async () => {
    const received: string[] = [];
    const stopFirst = await listenInPage<string>('tool-shell-output', (p) => received.push(`1:${p}`));
    const stopSecond = await listenInPage<string>('tool-shell-output', (p) => received.push(`2:${p}`));
    bridge.emit('tool-shell-output', 'a');
    stopFirst();
    bridge.emit('tool-shell-output', 'b');
    stopSecond();
    bridge.emit('tool-shell-output', 'c');

    expect(received).toEqual(['1:a', '2:a', '2:b']);
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['plugin:event|listen']);
  });

  it('rejects when the registration fails, and registers again for the next handler', async () => {
    bridge.failListen = 'event name not allowed';
    await expect(listenInPage('tool-shell-output', () => undefined)).rejects.toBe(
      'event name not allowed',
    );
    bridge.failListen = undefined;
    const received: unknown[] = [];
    await listenInPage('tool-shell-output', (payload) => received.push(payload));
    bridge.emit('tool-shell-output', 'x');
    expect(received).toEqual(['x']);
  });
});

describe('once', () => {
  it('delivers the first event only and then unregisters', async () => {
    const received: unknown[] = [];
    await once('scheduled-jobs:dispatch-ready', (payload) => received.push(payload));

    bridge.emit('scheduled-jobs:dispatch-ready', 'first');
    bridge.emit('scheduled-jobs:dispatch-ready', 'second');

    expect(received).toEqual(['first']);
    expect(bridge.registrations.size).toBe(0);
    expect(bridge.callbacks.size).toBe(0);
  });

  it('unregisters when the event arrives before the registration call answers', async () => {
    const received: unknown[] = [];
    const realInvoke = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, args) => {
      const answer = await realInvoke(cmd, args);
      if (cmd === 'plugin:event|listen') bridge.emit('remote-relay:event', 'early');
      return answer;
    };

    await once('remote-relay:event', (payload) => received.push(payload));
    bridge.emit('remote-relay:event', 'late');

    expect(received).toEqual(['early']);
    expect(bridge.registrations.size).toBe(0);
  });
});

describe('errorMessage', () => {
  it.each([
    { value: new Error('disk full'), text: 'disk full' },
    { value: 'plain text', text: 'plain text' },
    { value: 42, text: '42' },
    { value: null, text: 'null' },
  ])('turns $value into "$text"', ({ value, text }) => {
    expect(errorMessage(value)).toBe(text);
  });
});
