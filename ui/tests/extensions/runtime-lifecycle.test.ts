import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { extensionStatus } from '../../src/extensions/registry/status';
import type { ExtensionRecord } from '../../src/extension-records/records';
import { logKey } from '../../src/extensions/runtime/extension-log';
import type { HostToWorker } from '../../src/extensions/runtime/protocol';
import type { RuntimeWorker } from '../../src/extensions/runtime/runtime-instance';
import { type ActivationFacts, ExtensionRuntimeManager } from '../../src/extensions/runtime/runtime-manager';
import { MemoryContext, recordWith, text } from './runtime-support';

/** A worker that activates on its own and answers every lifecycle call, failing the hooks in `failing`. */
class HookWorker implements RuntimeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly hooks: { name: string; event: Record<string, unknown> }[] = [];
  constructor(
    private readonly failing: string[] = [],
    activation: unknown = { type: 'activated' },
  ) {
    setTimeout(() => this.send(activation));
  }
  postMessage(message: HostToWorker) {
    if (message.type !== 'run-lifecycle') return;
    this.hooks.push({ name: message.name, event: message.event as Record<string, unknown> });
    const failed = this.failing.includes(message.name);
    setTimeout(() =>
      this.send(
        failed
          ? { type: 'lifecycle-error', id: message.id, error: { name: 'Error', message: 'boom' } }
          : { type: 'lifecycle-result', id: message.id, value: null },
      ),
    );
  }
  terminate() {}
  send(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

function setup(workerFor: (id: string) => RuntimeWorker = () => new HookWorker()) {
  const context = new MemoryContext(null);
  const facts = new Map<string, Partial<ActivationFacts>>();
  const workers = new Map<string, RuntimeWorker>();
  const manager = new ExtensionRuntimeManager({
    context: () => context,
    packageFiles: async () => [{ path: 'main.js', bytes: text('export function activate() {}') }],
    settings: context.settings,
    publish: () => undefined,
    recordActivation: async (id, next) => {
      facts.set(id, { ...facts.get(id), ...next });
    },
    createWorker: (_url, name) => {
      const worker = workerFor(name.replace(/^extension:/, ''));
      workers.set(name.replace(/^extension:/, ''), worker);
      return worker;
    },
    now: () => new Date('2026-03-05T00:00:00.000Z'),
  });
  const logs = async (id: string) =>
    ((await context.settings.get<{ message: string; data?: Record<string, unknown> }[]>(logKey(id))) ?? []).map(
      (entry) => ({ message: entry.message, ...(entry.data ? { data: entry.data } : {}) }),
    );
  return { manager, facts, workers, logs };
}

const record = (extra: object = {}, grants = {}): ExtensionRecord => recordWith({ 'storage.local': 'granted', ...grants }, extra);
const hookNames = (worker: RuntimeWorker | undefined) => (worker as HookWorker).hooks.map((hook) => hook.name);

beforeEach(() => {
  Object.assign(URL, { createObjectURL: () => 'blob:test', revokeObjectURL: () => undefined });
});
afterEach(() => vi.useRealTimers());

describe('extension lifecycle', () => {
  it('runs the hooks the activation stands for and records the activation', async () => {
    const cases: { name: string; record: ExtensionRecord; hooks: string[]; reason: string }[] = [
      { name: 'never activated', record: record(), hooks: ['onInstall', 'onStartup'], reason: 'install' },
      {
        name: 'activated at another version',
        record: { ...record(), lastActivatedAt: '2026-03-01T00:00:00.000Z', lastActivatedVersion: '0.9.0' },
        hooks: ['onUpdate', 'onStartup'],
        reason: 'update',
      },
      {
        name: 'activated at this version',
        record: {
          ...record(),
          lastActivatedAt: '2026-03-05T00:00:00.000Z',
          lastActivatedVersion: '1.0.0',
          lastActivatedPackageUpdatedAt: '2026-03-04T05:06:07.000Z',
        },
        hooks: ['onStartup'],
        reason: 'startup',
      },
    ];
    for (const entry of cases) {
      const { manager, facts, workers } = setup();
      await manager.sync([entry.record]);
      const worker = workers.get(entry.record.id) as HookWorker;
      await vi.waitFor(() => expect(hookNames(worker)).toEqual(entry.hooks), { timeout: 2000 });
      const startup = worker.hooks.at(-1)!.event;
      expect(startup, entry.name).toMatchObject({
        type: 'startup',
        reason: entry.reason,
        extensionId: 'com.example.notes',
        name: 'Notes',
        version: '1.0.0',
        previousVersion: entry.record.lastActivatedVersion ?? null,
        installedAt: entry.record.installedAt,
        packageUpdatedAt: entry.record.packageUpdatedAt,
      });
      expect(facts.get(entry.record.id), entry.name).toMatchObject({
        lastActivatedAt: '2026-03-05T00:00:00.000Z',
        lastActivatedVersion: '1.0.0',
        lastActivatedPackageUpdatedAt: entry.record.packageUpdatedAt,
        lastError: undefined,
      });
      expect(typeof facts.get(entry.record.id)?.lastRuntimeLoadDurationMs).toBe('number');
    }
  });

  it('logs a failing hook and keeps the runtime', async () => {
    const { manager, workers, logs } = setup(() => new HookWorker(['onInstall']));
    await manager.sync([record()]);
    await vi.waitFor(() => expect(hookNames(workers.get('com.example.notes'))).toEqual(['onInstall', 'onStartup']));
    await vi.waitFor(async () =>
      expect(await logs('com.example.notes')).toContainEqual({
        message: 'Extension lifecycle hook failed.',
        data: { hook: 'onInstall', error: 'boom' },
      }),
    );
    expect(manager.instance('com.example.notes')?.isDisposed).toBe(false);
  });

  it('records a failed start on the record and does not retry it until the runtime key changes', async () => {
    let starts = 0;
    const { manager, facts, logs } = setup(() => {
      starts += 1;
      return new HookWorker([], { type: 'activation-error', error: { name: 'Error', message: 'Extension entry must export an activate(vesk) function.' } });
    });
    const broken = record();
    await manager.sync([broken]);
    expect(facts.get(broken.id)).toEqual({ lastError: 'Extension entry must export an activate(vesk) function.' });
    expect(await logs(broken.id)).toContainEqual({
      message: 'Extension failed to start.',
      data: { error: 'Extension entry must export an activate(vesk) function.' },
    });
    expect(extensionStatus({ ...broken, ...facts.get(broken.id) })).toBe('error');
    await manager.sync([broken]);
    expect(starts).toBe(1);
    await manager.sync([{ ...broken, packageUpdatedAt: '2026-03-06T00:00:00.000Z' }]);
    expect(starts).toBe(2);
  });

  it('stops a runtime that is still starting once its start is done, so none is left running', async () => {
    const { manager } = setup();
    const notes = record();
    const syncing = manager.sync([notes]);
    await Promise.resolve();
    await manager.stop(notes.id, 'Extension was removed.');
    await syncing;
    expect(manager.instance(notes.id)).toBeUndefined();
  });

  it('activates two extensions at a time', async () => {
    let starting = 0;
    let most = 0;
    const { manager } = setup(() => {
      starting += 1;
      most = Math.max(most, starting);
      const worker = new HookWorker();
      const send = worker.send.bind(worker);
      worker.send = (data) => {
        if ((data as { type: string }).type === 'activated') starting -= 1;
        send(data);
      };
      return worker;
    });
    const records = ['a', 'b', 'c', 'd', 'e'].map((letter) => record({ id: `com.example.${letter}`, name: letter.toUpperCase() }));
    await manager.sync(records);
    expect(records.every((entry) => manager.instance(entry.id) !== undefined)).toBe(true);
    expect(most).toBe(2);
  });

  it('calls onSettingsChanged and onPermissionsChanged for the extension the event names, or for all', async () => {
    const { manager, workers } = setup();
    const records = [record(), record({ id: 'com.example.other', name: 'Other' })];
    await manager.sync(records);
    await vi.waitFor(() => expect(hookNames(workers.get('com.example.other'))).toContain('onStartup'));
    const event = (type: string, data: unknown) => ({ type, source: 'vesk', data, timestamp: '2026-03-05T00:00:00.000Z' });
    await manager.emitEvent(event('settings.changed', { extensionId: 'com.example.notes', keys: ['mode'], deleted: [] }), records);
    await manager.emitEvent(event('permissions.changed', { permissions: [] }), records);
    await vi.waitFor(() =>
      expect(hookNames(workers.get('com.example.notes'))).toEqual(['onInstall', 'onStartup', 'onSettingsChanged', 'onPermissionsChanged']),
    );
    expect(hookNames(workers.get('com.example.other'))).toEqual(['onInstall', 'onStartup', 'onPermissionsChanged']);
  });
});
