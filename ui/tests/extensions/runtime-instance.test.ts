import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostToWorker } from '../../src/extensions/runtime/protocol';
import { ExtensionRuntimeInstance, type RuntimeWorker } from '../../src/extensions/runtime/runtime-instance';
import { ExtensionRuntimeManager } from '../../src/extensions/runtime/runtime-manager';
import { HOST_PENDING_CALL_CEILING, STOP_SETTLE_MS } from '../../src/extensions/runtime/limits';
import { MemoryContext, recordWith, text } from './runtime-support';

/** A worker stand-in: the test plays the worker's side of the protocol. */
class ScriptedWorker implements RuntimeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  received: HostToWorker[] = [];
  terminated = false;
  postMessage(message: HostToWorker) {
    this.received.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  send(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

async function started(script: (worker: ScriptedWorker) => void = (worker) => worker.send({ type: 'activated' })) {
  const worker = new ScriptedWorker();
  const record = recordWith({ 'storage.local': 'granted' });
  const context = new MemoryContext(record);
  const stops: string[] = [];
  const revoked: string[] = [];
  let urls = 0;
  const starting = ExtensionRuntimeInstance.start({
    record,
    files: [{ path: 'main.js', bytes: text('export function activate() {}') }],
    context,
    createWorker: () => worker,
    createUrl: () => `blob:test/${++urls}`,
    revokeUrl: (url) => revoked.push(url),
    onStopped: (reason) => stops.push(reason),
  });
  await Promise.resolve();
  script(worker);
  return { worker, starting, stops, revoked, context };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('a runtime instance', () => {
  it('stops a worker that never activates at the time limit', async () => {
    vi.useFakeTimers();
    const { worker, starting, stops, revoked } = await started(() => {});
    const outcome = starting.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await outcome).toBe('Extension activation timed out.');
    expect(worker.terminated).toBe(true);
    expect(stops).toEqual(['Extension activation timed out.']);
    expect(revoked).toEqual(['blob:test/1', 'blob:test/2']);
  });

  it('stops a worker whose lifecycle hook does not answer in time; later calls fail as stopped', async () => {
    vi.useFakeTimers();
    const { worker, starting } = await started();
    const instance = await starting;
    const hook = instance.runLifecycle('onEnable', {}, 1_000).catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await hook).toBe('Extension lifecycle hook timed out.');
    expect(worker.terminated).toBe(true);
    await expect(instance.run('anything')).rejects.toThrow('This extension runtime has been stopped.');
  });

  it('settles commands by id and rejects open ones when disposed', async () => {
    const { worker, starting } = await started();
    const instance = await starting;
    const first = instance.run('first', [1]);
    const second = instance.run('second');
    expect(worker.received.slice(-2)).toEqual([
      { type: 'run-command', id: 'command:1', command: 'first', args: [1] },
      { type: 'run-command', id: 'command:2', command: 'second', args: [] },
    ]);
    worker.send({ type: 'runtime-result', id: 'command:1', value: 'one' });
    expect(await first).toBe('one');
    instance.dispose();
    await expect(second).rejects.toThrow('This extension runtime has been stopped.');
    expect(worker.received.at(-1)).toEqual({ type: 'dispose' });
  });

  it('answers host calls through the permission check', async () => {
    const { worker, starting } = await started();
    await starting;
    worker.send({ type: 'host-call', id: 'host:1', path: 'storage.local.set', args: ['k', 'v'] });
    worker.send({ type: 'host-call', id: 'host:2', path: 'secrets.get', args: ['k'] });
    await vi.waitFor(() => expect(worker.received.filter((message) => message.type.startsWith('host-'))).toHaveLength(2));
    const answers = worker.received.filter((message) => message.type.startsWith('host-'));
    expect(answers).toContainEqual({ type: 'host-result', id: 'host:1', value: null });
    expect(answers).toContainEqual({
      type: 'host-error',
      id: 'host:2',
      error: {
        name: 'ExtensionApiError',
        code: 'PERMISSION_DENIED',
        message: 'Notes is not allowed to read its secrets.',
        details: { extensionId: 'com.example.notes', permission: 'secrets.read', state: 'missing' },
      },
    });
  });

  it('stops a worker that floods more host calls than its layer may have in flight', async () => {
    const { worker, starting, stops } = await started();
    await starting;
    for (let index = 1; index <= HOST_PENDING_CALL_CEILING + 1; index += 1) {
      worker.send({ type: 'host-call', id: `host:${index}`, path: 'storage.local.get', args: ['k'] });
    }
    expect(worker.terminated).toBe(true);
    expect(stops).toEqual(['The extension sent too many host calls at once and was stopped.']);
  });

  it('lets the host calls in flight at a stop settle, and refuses the writes they make after it', async () => {
    const { worker, starting, context } = await started();
    const instance = await starting;
    let release = () => {};
    const read = context.settings.get;
    context.settings.get = <T>(key: string) =>
      new Promise<T | null>((resolve) => {
        release = () => resolve(read<T>(key));
      });
    worker.send({ type: 'host-call', id: 'host:1', path: 'storage.local.set', args: ['k', 'v'] });
    instance.dispose();
    let settled = false;
    const settling = instance.settled().then(() => {
      settled = true;
    });
    await Promise.resolve();
    expect(settled).toBe(false);
    release();
    await settling;
    expect(context.store.size).toBe(0);
    expect(worker.received.filter((message) => message.type.startsWith('host-'))).toEqual([]);
  });

  it('waits for a host call that never settles no longer than the stop limit', async () => {
    vi.useFakeTimers();
    const { worker, starting, context } = await started();
    const instance = await starting;
    context.settings.get = () => new Promise(() => {});
    worker.send({ type: 'host-call', id: 'host:1', path: 'storage.local.get', args: ['k'] });
    instance.dispose();
    let settled = false;
    void instance.settled().then(() => {
      settled = true;
    });
    await vi.advanceTimersByTimeAsync(STOP_SETTLE_MS - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });

  it('ignores messages of unknown shape', async () => {
    const { worker, starting } = await started();
    const instance = await starting;
    worker.send('garbage');
    worker.send({ type: 'host-call', id: 3, path: {} });
    worker.send({ type: 'runtime-result', id: 'command:99', value: 1 });
    expect(instance.isDisposed).toBe(false);
  });
});

describe('application events for a running extension', () => {
  const { createObjectURL, revokeObjectURL } = URL;
  afterEach(() => Object.assign(URL, { createObjectURL, revokeObjectURL }));

  it('bring composer changes to an extension holding composer.read only while it is enabled and installed', async () => {
    Object.assign(URL, { createObjectURL: () => 'blob:test', revokeObjectURL: () => undefined });
    const worker = new ScriptedWorker();
    const record = recordWith({ 'events.subscribe': 'granted', 'composer.read': 'granted' });
    const context = new MemoryContext(record);
    const manager = new ExtensionRuntimeManager({
      context: () => context,
      packageFiles: async () => [{ path: 'main.js', bytes: text('export function activate() {}') }],
      settings: context.settings,
      publish: () => undefined,
      recordActivation: async () => undefined,
      createWorker: () => {
        setTimeout(() => worker.send({ type: 'activated' }));
        return worker;
      },
    });
    await manager.sync([record]);
    worker.send({ type: 'host-call', id: 'host:1', path: 'events.setSubscriptions', args: [{ active: true }] });
    await vi.waitFor(() => expect(worker.received).toContainEqual({ type: 'host-result', id: 'host:1', value: null }));
    const composed = (text: string) => ({ type: 'composer.changed', source: 'vesk', data: { text }, timestamp: '2026-03-04T05:06:07.000Z' });
    const delivered = () =>
      worker.received.flatMap((message) => (message.type === 'event' ? [(message.event.data as { text: string }).text] : []));

    await manager.emitEvent(composed('while enabled'), [record]);
    // Disabled in the registry, its runtime not yet stopped.
    await manager.emitEvent(composed('after disabling'), [{ ...record, enabled: false }]);
    await manager.emitEvent(composed('after removing'), []);
    expect(delivered()).toEqual(['while enabled']);
  });
});
