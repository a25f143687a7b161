import { describe, expect, it, vi } from 'vitest';
import { collectContributions } from '../../src/extensions/contributions/collect';
import type { HostToWorker } from '../../src/extensions/runtime/protocol';
import { RuntimeRegistrations } from '../../src/extensions/runtime/registrations';
import { ExtensionRuntimeInstance, type RuntimeWorker } from '../../src/extensions/runtime/runtime-instance';
import type { GrantState } from '../../src/extension-records/records';
import type { TriggerServices } from '../../src/triggers/trigger-services';
import { extensionStarters } from '../../src/tasks/extension-starters';
import { resolveTriggerOptions } from '../../src/triggers/options';
import {
  clearExtensionTriggerProviders,
  listExtensionTriggerProviders,
  registerExtensionTriggerProvider,
} from '../../src/triggers/providers';
import { MemoryContext, recordWith, refusal, text } from './runtime-support';

class ScriptedWorker implements RuntimeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  received: HostToWorker[] = [];
  postMessage(message: HostToWorker) {
    this.received.push(message);
  }
  terminate() {}
  send(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const ALL_GRANTED: Record<string, GrantState> = {
  'commands.provide': 'granted',
  'messages.hooks': 'granted',
  'rules.provide': 'granted',
  'playbooks.provide': 'granted',
  'models.provide': 'granted',
  'tasks.provide': 'granted',
  'triggers.provide': 'granted',
};

/** The trigger services as the window has them, for the provider registry. */
const PROVIDER_SERVICES: TriggerServices = {
  registerProvider: registerExtensionTriggerProvider,
  emit: async () => ({ accepted: false }),
  setHealth: async () => {},
  listSubscriptions: async () => [],
};

async function running(grants: Record<string, GrantState> = ALL_GRANTED, extra: object = {}, triggers: TriggerServices = PROVIDER_SERVICES) {
  const worker = new ScriptedWorker();
  const record = recordWith(grants, extra);
  const registry = new RuntimeRegistrations();
  const context = Object.assign(new MemoryContext(record), { triggers });
  const starting = ExtensionRuntimeInstance.start({
    record,
    files: [{ path: 'main.js', bytes: text('export function activate() {}') }],
    context,
    registry,
    createWorker: () => worker,
    createUrl: (source) => `blob:test/${source.length}`,
    revokeUrl: () => {},
  });
  await Promise.resolve();
  worker.send({ type: 'activated' });
  const instance = await starting;
  let counter = 0;
  const call = async (path: string, ...args: unknown[]) => {
    const id = `host:${++counter}`;
    worker.send({ type: 'host-call', id, path, args });
    const answered = () => worker.received.find((message) => 'id' in message && message.id === id);
    await vi.waitFor(() => expect(answered()).toBeDefined());
    const answer = answered() as { type: string; value?: unknown; error?: { code: string; message: string; details?: unknown } };
    if (answer.type === 'host-error') throw answer.error;
    return answer.value as { id: string };
  };
  const contributes = () => registry.apply([record])[0]!.manifest.contributes;
  return { instance, registry, record, call, contributes };
}

const MAIL_PROVIDER = {
  id: 'mail',
  name: 'Mail',
  triggers: [{ id: 'new', name: 'New mail', delivery: ['polling'], configSchema: { type: 'object' }, eventSchema: { type: 'object' } }],
};

describe('run-time registrations', () => {
  it('adds a command and hooks while the runtime runs, undoes one on request and the rest when it stops', async () => {
    const { instance, call, contributes } = await running();
    const command = await call('commands.register', { id: 'summarize', command: 'summarize', name: 'sum', title: 'Summarize' });
    await call('messages.registerPreSendHook', { id: 'check', command: 'check', mode: 'observe' });
    await call('messages.registerPostMessageHook', { id: 'after', command: 'after', phases: ['assistant.completed', 'assistant.exploded'] });
    expect(command.id).toMatch(/^disposable:\d+$/);
    expect(contributes().commands).toEqual([{ id: 'summarize', command: 'summarize', name: 'sum', title: 'Summarize' }]);
    expect(contributes().postMessageHooks).toEqual([{ id: 'after', command: 'after', phases: ['assistant.completed'] }]);

    expect(await call('ui.unregister', command.id)).toEqual({ removed: true });
    expect(await call('ui.unregister', command.id)).toEqual({ removed: false });
    expect(contributes().commands).toEqual([]);
    expect(contributes().preSendHooks).toHaveLength(1);

    instance.dispose();
    expect(contributes().preSendHooks).toEqual([]);
    expect(contributes().postMessageHooks).toEqual([]);
  });

  it.each([
    ['commands.register', { id: 'x' }, 'Command registrations need a stable ID and command.'],
    ['messages.registerPreSendHook', { command: 'x' }, 'Pre-send hooks need a stable ID and command.'],
    ['messages.registerPostMessageHook', { id: ' ', command: 'x' }, 'Post-message hooks need a stable ID and command.'],
    ['models.registerVirtualModel', { id: 'fast', command: 'x' }, 'Virtual model registrations need an id, label, and command.'],
  ])('refuses %s without its required fields and registers nothing', async (path, request, message) => {
    const { call, contributes } = await running();
    expect(await refusal(call(path, request))).toMatchObject({ code: 'INVALID_ARGUMENT', message });
    expect(Object.values(contributes()).every((list) => list.length === 0)).toBe(true);
  });

  it('holds each registration to its permission, and blocking hooks to messages.modify', async () => {
    const { call, contributes } = await running({ 'messages.hooks': 'granted', 'rules.provide': 'denied' });
    expect(await refusal(call('commands.register', { id: 'a', command: 'a' }))).toMatchObject({ code: 'PERMISSION_DENIED' });
    expect(await refusal(call('rules.register', { id: 'r', name: 'R', event: 'turn.started', action: {} }))).toMatchObject({ code: 'PERMISSION_DENIED' });
    expect(await refusal(call('messages.registerPreSendHook', { id: 'b', command: 'b', mode: 'block' }))).toMatchObject({
      code: 'PERMISSION_DENIED',
      message: expect.stringContaining('Notes is not allowed to '),
    });
    expect(contributes().preSendHooks).toEqual([]);
  });

  it('checks rules and playbooks like a manifest and registers the checked entry', async () => {
    const { call, contributes } = await running();
    const bad = await refusal(call('playbooks.register', { id: 'plan' }));
    expect(bad).toMatchObject({ code: 'INVALID_ARGUMENT', details: { errors: expect.any(Array) } });
    expect(bad?.message).not.toBe('');
    expect(contributes().playbooks).toEqual([]);
    await call('playbooks.register', { id: 'plan', name: 'Plan the week', instructions: 'List the tasks.' });
    expect(contributes().playbooks).toEqual([expect.objectContaining({ id: 'plan', name: 'Plan the week' })]);
  });

  it('replaces a manifest entry of the same id field by field, and the lists are collected as usual', async () => {
    const manifest = {
      contributes: { commands: [{ id: 'sum', command: 'old', title: 'Summarize', description: 'From the manifest' }] },
    };
    const { call, registry, record } = await running(ALL_GRANTED, manifest);
    await call('commands.register', { id: 'sum', command: 'new' });
    await call('models.registerVirtualModel', { id: 'fast', label: 'Fast', command: 'answer' });
    const collected = collectContributions(registry.apply([record]));
    expect(collected.commands).toEqual([expect.objectContaining({ contributionId: 'sum', command: 'new', description: 'From the manifest' })]);
    expect(collected.virtualModels).toEqual([
      expect.objectContaining({ id: 'extension:com.example.notes:fast', label: 'Fast', group: 'Notes', command: 'answer' }),
    ]);
  });

  it('tells its listeners once per turn and never lets one extension undo another\'s entry', async () => {
    const registry = new RuntimeRegistrations();
    const heard = vi.fn();
    registry.watch(heard);
    const id = registry.add('com.example.a', 'commands', { id: 'one', command: 'one' });
    registry.add('com.example.a', 'commands', { id: 'two', command: 'two' });
    expect(registry.remove('com.example.b', id)).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ name: 'Tidy notes', taskType: 'extension', command: 'tidy' }, 'Task starter needs an ID and name.'],
    [{ id: 'tidy', taskType: 'extension', command: 'tidy' }, 'Task starter needs an ID and name.'],
    [{ id: 'tidy', title: ' ', prompt: 'Tidy up.' }, 'Task starter needs an ID and name.'],
    [{ id: 'tidy', name: 'Tidy notes', taskType: 'extension', description: 'Tidy up.' }, 'Contribution field "command" is required.'],
    [{ id: 'tidy', name: 'Tidy notes', taskType: 'chore', prompt: 'Tidy up.' }, 'Contribution field "taskType" must be one of prompt, reminder, watcher, extension.'],
    [{ id: 'tidy', name: 'Tidy notes', taskType: 'reminder', checklist: [] }, 'Contribution field "body" is required.'],
    [{ id: 'tidy notes', name: 'Tidy notes', prompt: 'Tidy up.' }, 'Contribution IDs may only contain letters, numbers, underscores, and hyphens.'],
  ])('refuses the task starter %j and registers nothing', async (request, message) => {
    const { call, contributes } = await running();
    expect(await refusal(call('tasks.register', request))).toMatchObject({ code: 'INVALID_ARGUMENT', message });
    expect(contributes().tasks).toEqual([]);
  });

  it('offers a registered task starter in the task library until it is undone or the runtime stops', async () => {
    const { instance, call, registry, record } = await running();
    const starters = () => extensionStarters(registry.apply([record]));
    const tidy = await call('tasks.register', { id: 'tidy', name: 'Tidy notes', taskType: 'extension', command: 'tidy', arguments: { depth: 2 } });
    await call('tasks.register', { id: 'plan', label: 'Plan the week', prompt: 'Plan the week ahead.' });
    expect(starters()).toEqual([
      expect.objectContaining({ id: 'extension:com.example.notes:plan', name: 'Plan the week', taskType: 'prompt', prompt: 'Plan the week ahead.' }),
      expect.objectContaining({
        id: 'extension:com.example.notes:tidy',
        name: 'Tidy notes',
        taskType: 'extension',
        action: { extensionId: 'com.example.notes', extensionName: 'Notes', command: 'tidy', commandTitle: 'Tidy notes', arguments: { depth: 2 } },
      }),
    ]);
    await call('ui.unregister', tidy.id);
    expect(starters().map((starter) => starter.name)).toEqual(['Plan the week']);
    instance.dispose();
    expect(starters()).toEqual([]);
  });

  it('needs tasks.provide and triggers.provide for task starters and trigger providers', async () => {
    const { call, contributes, record } = await running({ 'tasks.provide': 'denied', 'triggers.provide': 'pending' });
    expect(await refusal(call('tasks.register', { id: 'plan', name: 'Plan', prompt: 'Plan.' }))).toMatchObject({ code: 'PERMISSION_DENIED' });
    expect(await refusal(call('triggers.registerProvider', MAIL_PROVIDER))).toMatchObject({ code: 'PERMISSION_PENDING' });
    expect(contributes().tasks).toEqual([]);
    expect(listExtensionTriggerProviders([record])).toEqual([]);
  });

  it('adds a checked trigger provider at run time, replaced by key, and removes it on undo and when the runtime stops', async () => {
    clearExtensionTriggerProviders('com.example.notes');
    const { instance, call, record } = await running();
    const providers = () => listExtensionTriggerProviders([record]);
    const bad = await refusal(call('triggers.registerProvider', { id: 'mail', name: 'Mail' }));
    expect(bad).toMatchObject({ code: 'INVALID_ARGUMENT', message: 'Contribution field "triggers" is required.', details: { errors: expect.any(Array) } });
    expect(providers()).toEqual([]);

    const first = await call('triggers.registerProvider', MAIL_PROVIDER);
    expect(first.id).toMatch(/^disposable:\d+$/);
    expect(providers()).toEqual([expect.objectContaining({ id: 'mail', name: 'Mail', source: 'runtime', extensionId: 'com.example.notes' })]);
    await call('triggers.registerProvider', { ...MAIL_PROVIDER, name: 'Inbox' });
    expect(providers().map((provider) => provider.name)).toEqual(['Inbox']);
    // The earlier registration was replaced; undoing it leaves the newer one alone.
    expect(await call('ui.unregister', first.id)).toEqual({ removed: true });
    expect(providers().map((provider) => provider.name)).toEqual(['Inbox']);
    instance.dispose();
    expect(providers()).toEqual([]);
  });

  it('resolves trigger options through the window resolver, asking only the calling extension', async () => {
    const hook = vi.fn(async () => ({ options: [{ value: 'inbox', label: 'Inbox' }, { value: 3 }, { label: 'no value' }, { value: { nested: true } }] }));
    const { call } = await running(ALL_GRANTED, {}, {
      ...PROVIDER_SERVICES,
      resolveOptions: (record, request) => resolveTriggerOptions(record.id, request, hook),
    });
    const request = { providerId: 'mail', triggerId: 'new-mail', field: 'folder', query: 'in', config: { label: 'x' } };
    expect(await call('triggers.resolveOptions', request)).toEqual({ options: [{ value: 'inbox', label: 'Inbox' }, { value: 3, label: '3' }] });
    expect(hook).toHaveBeenCalledWith(
      'com.example.notes',
      'onTriggerOptions',
      { type: 'trigger.options', extensionId: 'com.example.notes', ...request },
      10_000,
    );
    for (const bad of [{ providerId: 'mail', triggerId: 'new-mail' }, 'folder', { providerId: 'mail', triggerId: 'new-mail', field: 'f', config: [] }]) {
      expect(await refusal(call('triggers.resolveOptions', bad))).toMatchObject({ code: 'INVALID_ARGUMENT' });
    }
    expect(hook).toHaveBeenCalledTimes(1);
  });

  it('answers no trigger options without a resolver, and none without triggers.provide', async () => {
    const request = { providerId: 'mail', triggerId: 'new-mail', field: 'folder' };
    expect(await (await running()).call('triggers.resolveOptions', request)).toEqual({ options: [] });
    const denied = await running({ 'triggers.provide': 'denied' }, {}, { ...PROVIDER_SERVICES, resolveOptions: async () => ({ options: [{ value: 'x', label: 'x' }] }) });
    expect(await refusal(denied.call('triggers.resolveOptions', request))).toMatchObject({ code: 'PERMISSION_DENIED' });
  });
});

describe('run-time window items', () => {
  const places = [
    ['ui.registerStatusBarPill', 'ui.statusBar', 'statusBar'],
    ['ui.registerTitleBarItem', 'ui.titleBar', 'titleBar'],
    ['ui.registerToolboxItem', 'ui.toolbox', 'toolbox'],
    ['ui.registerWorkspaceItem', 'ui.workspace', 'workspace'],
    ['ui.registerEmptyPillItem', 'ui.emptyPill', 'emptyPill'],
    ['ui.registerMessageInlineItem', 'ui.messageInline', 'messageInline'],
    ['ui.registerComposerInlineItem', 'ui.composerInline', 'composerInline'],
    ['ui.registerFullView', 'ui.fullView', 'fullView'],
    ['ui.registerPulseItem', 'ui.pulse', 'pulse'],
  ] as const;
  const shown = (record: Parameters<typeof collectContributions>[0], surface: (typeof places)[number][2]) => {
    const collected = collectContributions(record);
    return surface === 'pulse' ? collected.pulseItems.map((item) => item.title) : collected.uiItems[surface].map((item) => item.label);
  };

  it.each(places)('%s places the item where %s lets it, and an update there changes it', async (path, permission, surface) => {
    const { call, registry, record } = await running({ [permission]: 'granted' });
    await call(path, { id: 'sync', label: 'Sync', command: 'sync', entry: 'sync.js' });
    expect(shown(registry.apply([record]), surface)).toEqual(['Sync']);
    expect(await call('ui.update', { surface, id: 'sync', label: 'Synced' })).toEqual({ updated: true, id: 'sync' });
    expect(shown(registry.apply([record]), surface)).toEqual(['Synced']);
  });

  it.each(places)('%s is refused without %s', async (path, permission) => {
    const { call, contributes } = await running({ [permission]: 'denied', 'ui.dialog': 'granted' });
    expect(await refusal(call(path, { id: 'sync', label: 'Sync', command: 'sync' }))).toMatchObject({
      code: 'PERMISSION_DENIED',
      details: { permission, state: 'denied' },
    });
    expect(Object.values(contributes()).every((list) => list.length === 0)).toBe(true);
  });

  it('a registration and its updates in one turn tell the listeners once', async () => {
    const registry = new RuntimeRegistrations();
    const heard = vi.fn();
    registry.watch(heard);
    registry.add('com.example.a', 'titleBarItems', { id: 'live', label: 'Live' });
    expect(registry.update('com.example.a', 'titleBarItems', { id: 'live', badge: 1 }, false)).toEqual({ updated: true });
    expect(registry.update('com.example.a', 'titleBarItems', { id: 'live', badge: null }, false)).toEqual({ updated: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(heard).toHaveBeenCalledTimes(1);
    registry.update('com.example.b', 'titleBarItems', { id: 'live', label: 'Taken' }, false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
