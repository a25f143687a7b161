// Run-time registrations made by extension code running in real module workers: the worker script
// the window builds runs in a Node worker thread, with `self` and its message channel mapped onto
// the thread's port.
import { describe, expect, it } from 'vitest';
import { collectContributions } from '../../src/extensions/contributions/collect';
import type { TriggerServices } from '../../src/triggers/trigger-services';
import { RuntimeRegistrations } from '../../src/extensions/runtime/registrations';
import { ExtensionRuntimeInstance } from '../../src/extensions/runtime/runtime-instance';
import type { GrantState } from '../../src/extension-records/records';
import { listExtensionTriggerProviders, registerExtensionTriggerProvider } from '../../src/triggers/providers';
import { MemoryContext, recordWith, text } from './runtime-support';
import { dataUrl, threadWorker } from './thread-worker';

const PROVIDER_SERVICES: TriggerServices = {
  registerProvider: registerExtensionTriggerProvider,
  emit: async () => ({ accepted: false }),
  setHealth: async () => {},
  listSubscriptions: async () => [],
};

// Registers on request and keeps each undo function; `unregister` tries an id it was not given.
const REGISTERING_MAIN = `
const undos = new Map();
const requests = {
  command: (vesk) => vesk.commands.register({ id: 'tidy', command: 'tidy', title: 'Tidy' }),
  task: (vesk) => vesk.tasks.register({ id: 'tidy', name: 'Tidy notes', taskType: 'extension', command: 'tidy' }),
  provider: (vesk) => vesk.triggers.registerProvider({
    id: 'mail', name: 'Mail',
    triggers: [{ id: 'new', name: 'New mail', delivery: ['polling'], configSchema: { type: 'object' }, eventSchema: { type: 'object' } }],
  }),
};
export function activate(vesk) {
  return {
    async run(command, arg) {
      if (command === 'register') {
        const undo = await requests[arg](vesk);
        undos.set(arg, undo);
        return typeof undo;
      }
      if (command === 'undo') return undos.get(arg)();
      if (command === 'unregister') return vesk.ui.unregister(arg);
    },
  };
}
`;

const GRANTS: Record<string, GrantState> = {
  'commands.provide': 'granted',
  'tasks.provide': 'granted',
  'triggers.provide': 'granted',
};

async function start(registry: RuntimeRegistrations, id: string) {
  const record = recordWith(GRANTS, { id, name: id });
  const instance = await ExtensionRuntimeInstance.start({
    record,
    files: [{ path: 'main.js', bytes: text(REGISTERING_MAIN) }],
    context: Object.assign(new MemoryContext(record), { triggers: PROVIDER_SERVICES }),
    registry,
    createWorker: threadWorker,
    createUrl: dataUrl,
    revokeUrl: () => {},
  });
  return { record, instance };
}

type Kind = 'command' | 'task' | 'provider';

describe('registrations from a real extension worker', () => {
  const registered: Record<Kind, (registry: RuntimeRegistrations, owner: Awaited<ReturnType<typeof start>>) => string[]> = {
    command: (registry, { record }) => registry.apply([record])[0]!.manifest.contributes.commands.map((entry) => entry.id),
    task: (registry, { record }) => registry.apply([record])[0]!.manifest.contributes.tasks.map((entry) => entry.id),
    provider: (_registry, { record }) => listExtensionTriggerProviders([record]).map((provider) => provider.id),
  };

  it.each(['command', 'task', 'provider'] as const)(
    'a %s registration answers an undo function that removes it, and another extension cannot undo it',
    async (kind) => {
      const registry = new RuntimeRegistrations();
      const owner = await start(registry, `com.example.owner-${kind}`);
      const other = await start(registry, `com.example.other-${kind}`);
      const present = () => registered[kind](registry, owner);

      expect(await owner.instance.run('register', [kind])).toBe('function');
      expect(present()).toEqual([kind === 'provider' ? 'mail' : 'tidy']);

      // Ids are counted per window, so the other extension can guess them; they stay the owner's.
      for (let counter = 1; counter <= 3; counter += 1) {
        expect(await other.instance.run('unregister', [`disposable:${counter}`])).toEqual({ removed: false });
      }
      expect(present()).toHaveLength(1);

      expect(await owner.instance.run('undo', [kind])).toEqual({ removed: true });
      expect(present()).toEqual([]);
      expect(await owner.instance.run('undo', [kind])).toEqual({ removed: false });
    },
  );

  it('a stopped runtime takes every registration with it', async () => {
    const registry = new RuntimeRegistrations();
    const owner = await start(registry, 'com.example.stopping');
    for (const kind of ['command', 'task', 'provider'] as const) await owner.instance.run('register', [kind]);
    owner.instance.dispose();
    for (const kind of ['command', 'task', 'provider'] as const) expect(registered[kind](registry, owner)).toEqual([]);
  });
});

// Places and changes window items from its code; `other` plays a second extension that tries the
// owner's items.
const ITEMS_MAIN = `
const undos = new Map();
export function activate(vesk) {
  return {
    async run(command, arg) {
      if (command === 'pill') {
        undos.set('pill', await vesk.ui.registerStatusBarPill({ id: 'sync', label: 'Sync', command: 'sync', badge: 2, tooltip: 'Sync notes' }));
        return 'placed';
      }
      if (command === 'view') {
        undos.set('view', await vesk.ui.registerFullView({ id: 'report', title: 'Report', entry: 'report.js' }));
        return 'placed';
      }
      if (command === 'update') return vesk.ui.update(arg);
      if (command === 'undo') return undos.get(arg)();
      if (command === 'unregister') return vesk.ui.unregister(arg);
      if (command === 'try') return vesk.ui[arg.operation](arg.request).then(() => 'answered', (error) => error.code + ': ' + error.message);
    },
  };
}
`;

const ITEM_GRANTS: Record<string, GrantState> = { 'ui.statusBar': 'granted', 'ui.fullView': 'granted', 'ui.titleBar': 'denied' };

async function startItems(registry: RuntimeRegistrations, id: string) {
  const record = recordWith(ITEM_GRANTS, {
    id,
    name: id,
    permissions: ['ui.statusBar', 'ui.fullView', { id: 'ui.titleBar', required: false, reason: 'Shows the note count.' }],
    contributes: { statusBarPills: [{ id: 'count', label: 'Count', command: 'count', tooltip: 'Count notes' }] },
  });
  const instance = await ExtensionRuntimeInstance.start({
    record,
    files: [{ path: 'main.js', bytes: text(ITEMS_MAIN) }],
    context: new MemoryContext(record),
    registry,
    createWorker: threadWorker,
    createUrl: dataUrl,
    revokeUrl: () => {},
  });
  const items = () => collectContributions(registry.apply([record]));
  const pills = () => items().uiItems.statusBar.map(({ contributionId, label, badge, tooltip }) => ({ contributionId, label, badge, tooltip }));
  return { record, instance, items, pills };
}

describe('window items placed by a real extension worker', () => {
  it('places an item that updates merge into and its undo function removes', async () => {
    const registry = new RuntimeRegistrations();
    const owner = await startItems(registry, 'com.example.owner-items');
    expect(await owner.instance.run('pill', [])).toBe('placed');
    expect(await owner.instance.run('view', [])).toBe('placed');
    expect(owner.pills()).toEqual([
      { contributionId: 'count', label: 'Count', tooltip: 'Count notes', badge: undefined },
      { contributionId: 'sync', label: 'Sync', tooltip: 'Sync notes', badge: '2' },
    ]);
    expect(owner.items().uiItems.fullView).toEqual([expect.objectContaining({ id: 'com.example.owner-items:fullView:report', title: 'Report', entry: 'report.js' })]);

    // Only the given fields change; null removes one; a declared item changes too.
    expect(await owner.instance.run('update', [{ surface: 'statusBar', id: 'sync', label: 'Synced', tooltip: null }])).toEqual({ updated: true, id: 'sync' });
    expect(await owner.instance.run('update', [{ surface: 'statusBar', id: 'count', badge: 7 }])).toEqual({ updated: true, id: 'count' });
    expect(await owner.instance.run('update', [{ surface: 'statusBar', id: 'missing', label: 'Nothing' }])).toEqual({ updated: false, id: 'missing' });
    expect(owner.pills()).toEqual([
      { contributionId: 'count', label: 'Count', tooltip: 'Count notes', badge: '7' },
      { contributionId: 'sync', label: 'Synced', tooltip: undefined, badge: '2' },
    ]);

    expect(await owner.instance.run('undo', ['pill'])).toEqual({ removed: true });
    expect(owner.pills().map((pill) => pill.contributionId)).toEqual(['count']);
    expect(owner.items().uiItems.fullView).toHaveLength(1);
  });

  it('another extension can neither undo nor change the owner\'s items', async () => {
    const registry = new RuntimeRegistrations();
    const owner = await startItems(registry, 'com.example.owner-guard');
    const other = await startItems(registry, 'com.example.other-guard');
    await owner.instance.run('pill', []);
    for (let counter = 1; counter <= 3; counter += 1) {
      expect(await other.instance.run('unregister', [`disposable:${counter}`])).toEqual({ removed: false });
    }
    // The other's update reaches only its own items: its declared one changes, the owner's run-time one is not its to find.
    expect(await other.instance.run('update', [{ surface: 'statusBar', id: 'sync', label: 'Hijacked' }])).toEqual({ updated: false, id: 'sync' });
    expect(await other.instance.run('update', [{ surface: 'statusBar', id: 'count', label: 'Other count' }])).toEqual({ updated: true, id: 'count' });
    expect(owner.pills()).toEqual([
      { contributionId: 'count', label: 'Count', tooltip: 'Count notes', badge: undefined },
      { contributionId: 'sync', label: 'Sync', tooltip: 'Sync notes', badge: '2' },
    ]);
    expect(other.pills().map((pill) => pill.label)).toEqual(['Other count']);
  });

  it('a stopped runtime takes its items and its changes to declared items with it', async () => {
    const registry = new RuntimeRegistrations();
    const owner = await startItems(registry, 'com.example.stopping-items');
    await owner.instance.run('pill', []);
    await owner.instance.run('view', []);
    await owner.instance.run('update', [{ surface: 'statusBar', id: 'count', label: 'Counted', tooltip: null }]);
    owner.instance.dispose();
    expect(owner.pills()).toEqual([{ contributionId: 'count', label: 'Count', tooltip: 'Count notes', badge: undefined }]);
    expect(owner.items().uiItems.fullView).toEqual([]);
  });

  it.each([
    ['registerStatusBarPill', { label: 'Sync', command: 'sync' }, 'INVALID_ARGUMENT: UI registrations need a stable ID.'],
    ['registerStatusBarPill', { id: ' ', label: 'Sync', command: 'sync' }, 'INVALID_ARGUMENT: UI registrations need a stable ID.'],
    ['registerStatusBarPill', { id: 'sync', command: 'sync', title: '  ' }, 'INVALID_ARGUMENT: UI registrations need a title or label.'],
    ['registerTitleBarItem', { id: 'sync', label: 'Sync', command: 'sync' }, 'PERMISSION_DENIED: com.example.refusals is not allowed to add title bar items.'],
    ['registerToolboxItem', { id: 'sync', label: 'Sync', command: 'sync' }, 'PERMISSION_DENIED: com.example.refusals is not allowed to add toolbox items.'],
    ['update', 'sync', 'INVALID_ARGUMENT: UI updates need an object request.'],
    ['update', { surface: 'statusBar', label: 'Sync' }, 'INVALID_ARGUMENT: UI updates need a stable ID.'],
    ['update', { surface: 'sidebar', id: 'sync' }, 'INVALID_ARGUMENT: UI updates need a known surface.'],
    ['update', { id: 'sync' }, 'INVALID_ARGUMENT: UI updates need a known surface.'],
    ['update', { surface: 'titleBar', id: 'sync', label: 'Sync' }, 'PERMISSION_DENIED: com.example.refusals is not allowed to add title bar items.'],
  ])('%s %j is refused with a clear error and changes nothing', async (operation, request, message) => {
    const registry = new RuntimeRegistrations();
    const owner = await startItems(registry, 'com.example.refusals');
    expect(await owner.instance.run('try', [{ operation, request }])).toBe(message);
    expect(owner.pills().map((pill) => pill.label)).toEqual(['Count']);
  });
});
