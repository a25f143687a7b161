import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { errorMessage, invoke, listen, once } from '../../src/lib/backend';

interface Registration {
  event: string;
  target: unknown;
  callbackId: number;
}

// Stands in for the injected bridge: answers commands and keeps event registrations the way
// the backend does, so tests can emit events into the page.
class FakeIpc implements TarnIpc {
  calls: { cmd: string; args: unknown }[] = [];
  commands = new Map<string, (args: unknown) => unknown>();
  callbacks = new Map<number, { fn: (message: unknown) => void; once: boolean }>();
  registrations = new Map<number, Registration>();
  failListen: unknown = undefined;
  private nextId = 1;

  invoke(cmd: string, args?: unknown): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (cmd === 'plugin:event|listen') {
      if (this.failListen !== undefined) return Promise.reject(this.failListen);
      const { event, target, handler } = args as { event: string; target: unknown; handler: number };
      const eventId = this.nextId++;
      this.registrations.set(eventId, { event, target, callbackId: handler });
      return Promise.resolve(eventId);
    }
    if (cmd === 'plugin:event|unlisten') {
      this.registrations.delete((args as { eventId: number }).eventId);
      return Promise.resolve(null);
    }
    const command = this.commands.get(cmd);
    if (!command) return Promise.reject(`unknown command ${cmd}`);
    try {
      return Promise.resolve(command(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  transformCallback(fn: (message: unknown) => void, once = false): number {
    const id = this.nextId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const [id, registration] of [...this.registrations]) {
      if (registration.event !== event) continue;
      const callback = this.callbacks.get(registration.callbackId);
      if (!callback) continue;
      if (callback.once) this.callbacks.delete(registration.callbackId);
      callback.fn({ event, id, payload });
    }
  }
}

let ipc: FakeIpc;

beforeEach(() => {
  ipc = new FakeIpc();
  window.__TARN_IPC__ = ipc;
});

afterEach(() => {
  delete window.__TARN_IPC__;
});

describe('invoke', () => {
  it('passes the command and its arguments and resolves with the result', async () => {
    ipc.commands.set('app_version', () => ({ version: '0.12.1' }));

    await expect(invoke<{ version: string }>('app_version', { full: true })).resolves.toEqual({
      version: '0.12.1',
    });
    expect(ipc.calls).toEqual([{ cmd: 'app_version', args: { full: true } }]);
  });

  it('sends an empty object when there are no arguments', async () => {
    ipc.commands.set('ping', () => 'pong');

    await invoke('ping');
    expect(ipc.calls[0]?.args).toEqual({});
  });

  it.each([
    { name: 'text', value: 'Failed to open the database: disk full' },
    { name: 'object', value: { code: 7, message: 'nope' } },
    { name: 'error', value: new Error('boom') },
  ])('rejects with the backend error value unchanged ($name)', async ({ value }) => {
    ipc.commands.set('fails', () => {
      throw value;
    });

    await expect(invoke('fails')).rejects.toBe(value);
  });

  it('rejects when the page has no backend bridge', async () => {
    delete window.__TARN_IPC__;

    await expect(invoke('ping')).rejects.toThrow('The backend bridge is not available');
  });
});

describe('listen', () => {
  it.each([
    { label: undefined, target: { kind: 'Any' } },
    { label: 'main', target: { kind: 'AnyLabel', label: 'main' } },
  ])('registers for $target.kind sources', async ({ label, target }) => {
    await listen('tarn:bot-update', () => undefined, label);

    expect([...ipc.registrations.values()]).toEqual([
      { event: 'tarn:bot-update', target, callbackId: expect.any(Number) },
    ]);
  });

  it('hands each event payload to the handler until unregistered', async () => {
    const received: unknown[] = [];
    const unlisten = await listen<{ n: number }>('tarn:channel-status', (payload) => received.push(payload));

    ipc.emit('tarn:channel-status', { n: 1 });
    ipc.emit('tarn:other', { n: 99 });
    ipc.emit('tarn:channel-status', { n: 2 });
    unlisten();
    ipc.emit('tarn:channel-status', { n: 3 });

    expect(received).toEqual([{ n: 1 }, { n: 2 }]);
    expect(ipc.registrations.size).toBe(0);
    expect(ipc.callbacks.size).toBe(0);
  });

  it('asks the backend to unlisten exactly once however often unlisten is called', async () => {
    const unlisten = await listen('tarn:bot-startup', () => undefined);
    const [eventId] = [...ipc.registrations.keys()];

    unlisten();
    unlisten();

    const unlistens = ipc.calls.filter((call) => call.cmd === 'plugin:event|unlisten');
    expect(unlistens).toEqual([{ cmd: 'plugin:event|unlisten', args: { event: 'tarn:bot-startup', eventId } }]);
  });

  it('drops its callback and rejects with the error when registration fails', async () => {
    ipc.failListen = 'event name not allowed';

    await expect(listen('bad name', () => undefined)).rejects.toBe('event name not allowed');
    expect(ipc.callbacks.size).toBe(0);
  });
});

describe('once', () => {
  it('delivers the first event only and then unregisters', async () => {
    const received: unknown[] = [];
    await once('scheduled-jobs:dispatch-ready', (payload) => received.push(payload));

    ipc.emit('scheduled-jobs:dispatch-ready', 'first');
    ipc.emit('scheduled-jobs:dispatch-ready', 'second');

    expect(received).toEqual(['first']);
    expect(ipc.registrations.size).toBe(0);
    expect(ipc.callbacks.size).toBe(0);
  });

  it('unregisters when the event arrives before the registration call answers', async () => {
    const received: unknown[] = [];
    const realInvoke = ipc.invoke.bind(ipc);
    ipc.invoke = async (cmd, args) => {
      const answer = await realInvoke(cmd, args);
      if (cmd === 'plugin:event|listen') ipc.emit('remote-relay:event', 'early');
      return answer;
    };

    await once('remote-relay:event', (payload) => received.push(payload));
    ipc.emit('remote-relay:event', 'late');

    expect(received).toEqual(['early']);
    expect(ipc.registrations.size).toBe(0);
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
