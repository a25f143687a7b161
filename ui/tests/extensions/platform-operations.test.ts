import { describe, expect, it } from 'vitest';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import type { ChatAccess, NewChatRequest } from '../../src/extensions/runtime/services/chat-services';
import { ExtensionJobRegistry } from '../../src/extensions/runtime/services/jobs';
import { ExtensionRuntimeInstance } from '../../src/extensions/runtime/runtime-instance';
import type { GrantState } from '../../src/extension-records/records';
import { apiRefusal, MemoryContext, NOW, recordWith, text } from './runtime-support';
import { dataUrl, threadWorker } from './thread-worker';

function host(grants: Record<string, GrantState> = {}, extra: object = {}, services: object = {}) {
  const context = Object.assign(new MemoryContext(recordWith(grants, extra)), services);
  return { context, api: createExtensionHostApi(context) };
}

describe('extension jobs', () => {
  it('start, update, finish, fail and cancel with their rules', async () => {
    const changes: string[] = [];
    const jobs = new ExtensionJobRegistry(() => NOW, ({ action, jobId }) => changes.push(`${action} ${jobId}`));
    const { api } = host({}, {}, { jobs });
    const started = (await api.call('jobs.start', [{ id: 'import', title: 'Import notes', totalSteps: 3, completedSteps: 5 }])) as Record<string, unknown>;
    expect(started).toMatchObject({ id: 'import', state: 'running', completedSteps: 3, totalSteps: 3, cancellable: false });
    expect(await api.call('jobs.update', ['import', { detail: 'Reading', progress: 0.5 }])).toMatchObject({ detail: 'Reading', progress: 0.5 });
    expect(await api.call('jobs.update', ['import', { detail: null }])).not.toHaveProperty('detail');
    expect(await api.call('jobs.finish', ['import', { result: { count: 3 } }])).toMatchObject({ state: 'succeeded', progress: 1, result: { count: 3 } });

    await api.call('jobs.start', [{ id: 'sync', title: 'Sync' }]);
    expect(await api.call('jobs.cancel', ['sync', { reason: 'Stopped by the user.' }])).toMatchObject({
      state: 'cancelled',
      cancelRequested: true,
      error: { message: 'Stopped by the user.' },
    });
    await api.call('jobs.start', [{ id: 'fetch', title: 'Fetch' }]);
    expect(await api.call('jobs.fail', ['fetch', { message: 'Offline.', detail: 'No network' }])).toMatchObject({
      state: 'failed',
      error: { message: 'Offline.', detail: 'No network' },
    });
    expect(await api.call('jobs.isCancellationRequested', ['sync'])).toBe(true);
    expect(((await api.call('jobs.list', [{ states: ['failed', 'cancelled'] }])) as { id: string }[]).map((job) => job.id).sort()).toEqual(['fetch', 'sync']);
    expect(changes).toContain('start import');

    const refusals = [
      [api.call('jobs.start', [{ title: ' ' }]), 'Extension jobs need a title.'],
      [api.call('jobs.start', [{ title: 'Half', progress: 2 }]), 'Extension job progress must be a number from 0 to 1.'],
      [api.call('jobs.update', ['import', { detail: 'Again' }]), 'Only running extension jobs can be updated.'],
    ] as const;
    for (const [call, message] of refusals) expect(await apiRefusal(call)).toEqual({ code: 'INVALID_ARGUMENT', message });
    await api.call('jobs.start', [{ id: 'twice', title: 'Twice' }]);
    expect(await apiRefusal(api.call('jobs.start', [{ id: 'twice', title: 'Twice' }]))).toEqual({
      code: 'INVALID_ARGUMENT',
      message: 'An extension job with this ID is already running.',
    });
  });

  it('keep 100 jobs per extension, dropping the oldest running one when all run', () => {
    const jobs = new ExtensionJobRegistry(() => NOW, () => undefined);
    for (let index = 1; index <= 101; index += 1) jobs.start('com.example.notes', { id: `job-${index}`, title: `Job ${index}` });
    const ids = jobs.list('com.example.notes', { limit: 100 }).map((job) => job.id);
    expect(ids).toHaveLength(100);
    expect(ids).not.toContain('job-1');
    jobs.cancelRunning('com.example.notes', 'Extension was disabled.');
    expect(jobs.get('com.example.notes', 'job-2')).toMatchObject({ state: 'cancelled', error: { message: 'Extension was disabled.' } });
  });

  it('answer UNAVAILABLE where the window keeps no jobs', async () => {
    expect(await apiRefusal(host().api.call('jobs.list', [{}]))).toEqual({ code: 'UNAVAILABLE', message: 'Extension jobs are not available.' });
  });
});

describe('the other platform operations', () => {
  it('reveal a path, or say that they cannot', async () => {
    const revealed: string[] = [];
    const { api } = host({}, {}, { revealPath: async (path: string) => void revealed.push(path) });
    await api.call('app.revealPath', ['/home/me/notes']);
    expect(revealed).toEqual(['/home/me/notes']);
    expect(await apiRefusal(host().api.call('app.revealPath', ['/home/me/notes']))).toEqual({
      code: 'UNAVAILABLE',
      message: 'Path reveal is not available.',
    });
  });

  it('answer the shortcut a contribution declares', async () => {
    const { api } = host(
      { 'ui.toolbox': 'granted' },
      { contributes: { toolboxItems: [{ id: 'tidy', title: 'Tidy', entry: 'main.js', shortcut: 'Ctrl+Shift+T', shortcutHint: 'Tidy notes' }] } },
    );
    expect(await api.call('platform.getKeyboardShortcut', ['tidy'])).toEqual({
      id: 'tidy',
      contribution: 'toolboxItems',
      shortcut: 'Ctrl+Shift+T',
      hint: 'Tidy notes',
    });
    expect(await api.call('platform.getKeyboardShortcut', ['missing'])).toBeNull();
  });

  it('report what needs the author’s attention', async () => {
    const pending = host({ 'storage.local': 'pending' }, {});
    pending.context.current = { ...pending.context.current!, lastError: 'Extension entry must export an activate(vesk) function.' };
    const report = (await pending.api.call('diagnostics.getReport', [{}])) as Record<string, unknown>;
    expect(report.recommendations).toEqual([
      'Review pending permissions before testing the extension again.',
      'Open logs and activity to inspect the last runtime error.',
    ]);
    expect(report.runtime).toMatchObject({ lastError: 'Extension entry must export an activate(vesk) function.' });

    const ready = host({ 'storage.local': 'granted' });
    await ready.api.call('storage.local.set', ['notes', { count: 1 }]);
    const clean = (await ready.api.call('diagnostics.getReport', [{}])) as Record<string, unknown>;
    expect(clean.recommendations).toEqual(['No immediate setup issues found.']);
    expect(clean.storage).toEqual({ local: [{ key: 'notes', bytes: 11 }] });
  });

  it('create chats and start runs with chats.write, the runs also with messages.write', async () => {
    const created: NewChatRequest[] = [];
    const sent: { text: string; options: unknown }[] = [];
    const list: { id: string; title: string }[] = [];
    const chats = {
      chats: () => list,
      openChatId: () => null,
      openMessages: () => [],
      open: async () => undefined,
      send: async (textToSend: string, options: unknown) => {
        sent.push({ text: textToSend, options });
        return true;
      },
      create: async (request: NewChatRequest) => {
        created.push(request);
        list.push({ id: `chat-${created.length}`, title: request.title ?? 'New chat' });
        return `chat-${created.length}`;
      },
    } as unknown as ChatAccess;
    const writer = host({ 'chats.write': 'granted' }, {}, { chats });
    expect(await writer.api.call('chats.create', [{ title: 'Ideas', draft: 'Hello', switchTo: false }])).toMatchObject({ id: 'chat-1', title: 'Ideas' });
    expect(created[0]).toEqual({ title: 'Ideas', draft: 'Hello', switchTo: false });
    expect(await apiRefusal(writer.api.call('chats.startRun', [{ prompt: 'Summarise' }]))).toEqual({
      code: 'PERMISSION_DENIED',
      message: 'Notes is not allowed to send messages.',
    });

    const runner = host({ 'chats.write': 'granted', 'messages.write': 'granted' }, {}, { chats });
    expect(await runner.api.call('chats.startRun', [{ title: 'Run', prompt: 'Summarise' }])).toMatchObject({ started: true, chat: { id: 'chat-2' } });
    expect(sent).toEqual([{ text: 'Summarise', options: { chatId: 'chat-2', activate: true } }]);
    expect(await apiRefusal(runner.api.call('chats.startRun', [{ title: 'Run' }]))).toEqual({ code: 'INVALID_ARGUMENT', message: 'Chat runs need a prompt.' });
  });

  it('list the models an extension providing models may offer from', async () => {
    const models = [{ providerId: 'p1', providerName: 'Provider', models: ['m1'] }];
    expect(await host({ 'models.provide': 'granted' }, {}, { availableModels: () => models }).api.call('models.listAvailableModels', [])).toEqual(models);
    expect((await apiRefusal(host({ 'models.infer': 'granted' }, {}, { availableModels: () => models }).api.call('models.listAvailableModels', []))).code).toBe(
      'PERMISSION_DENIED',
    );
  });
});

describe('worker-side helpers of a real extension worker', () => {
  const MAIN = `
export function activate(vesk) {
  return {
    async run(command) {
      if (command === 'migrate') {
        const first = await vesk.storage.local.migrate({ key: 'prefs', version: 2, defaults: { theme: 'dark' }, migrate: (draft, info) => ({ ...draft, from: info.fromVersion }) });
        const again = await vesk.storage.local.migrate({ key: 'prefs', version: 2, migrate: () => { throw new Error('not called'); } });
        const bad = await vesk.storage.local.migrate({ key: 'prefs', version: 0 }).catch((error) => error.message);
        return { first, again, bad };
      }
      if (command === 'job') {
        const done = await vesk.jobs.run({ title: 'Count' }, async (job) => { await job.step('one'); return 42; });
        const cancelled = await vesk.jobs.run({ title: 'Stop' }, async (job) => { await job.cancel('Enough.'); await job.throwIfCancellationRequested(); });
        const failed = await vesk.jobs.run({ title: 'Break' }, async () => { throw new Error('Broke.'); }).catch((error) => error.message);
        return { done, cancelled, failed };
      }
    },
  };
}`;

  async function start() {
    const record = recordWith({ 'storage.local': 'granted' });
    const context = Object.assign(new MemoryContext(record), { jobs: new ExtensionJobRegistry(() => NOW, () => undefined) });
    const instance = await ExtensionRuntimeInstance.start({
      record,
      files: [{ path: 'main.js', bytes: text(MAIN) }],
      context,
      createWorker: threadWorker,
      createUrl: dataUrl,
      revokeUrl: () => {},
    });
    return { instance, context };
  }

  it('storage.migrate moves a stored value to its version once', async () => {
    const { instance } = await start();
    expect(await instance.run('migrate')).toEqual({
      first: { key: 'prefs', scope: 'local', version: 2, targetVersion: 2, previousVersion: null, migrated: true, value: { theme: 'dark', from: null, schemaVersion: 2 } },
      again: { key: 'prefs', scope: 'local', version: 2, targetVersion: 2, previousVersion: 2, migrated: false, value: { theme: 'dark', from: null, schemaVersion: 2 } },
      bad: 'Storage migrations need a positive version.',
    });
    instance.dispose();
  });

  it('jobs.run finishes, cancels or fails the job by how its handler ends', async () => {
    const { instance, context } = await start();
    const result = (await instance.run('job')) as Record<string, Record<string, unknown>>;
    expect(result.done).toMatchObject({ state: 'succeeded', result: 42, completedSteps: 1, detail: 'one' });
    expect(result.cancelled).toMatchObject({ state: 'cancelled', error: { message: 'Enough.' } });
    expect(result.failed).toBe('Broke.');
    expect(context.jobs.list(context.extensionId, { states: ['failed'] })[0]).toMatchObject({ title: 'Break', error: { message: 'Broke.' } });
    instance.dispose();
  });
});
