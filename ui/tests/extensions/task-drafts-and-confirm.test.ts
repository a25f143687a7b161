import { describe, expect, it } from 'vitest';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { emptyDraft, type TaskDraft } from '../../src/tasks/task-draft';
import { MemoryContext, recordWith, refusal, withDialog } from './runtime-support';

function withDrafts(grant: 'granted' | 'denied' = 'granted') {
  const context = new MemoryContext(recordWith({ 'tasks.provide': grant }));
  const opened: TaskDraft[] = [];
  Object.assign(context, {
    taskDrafts: { base: () => emptyDraft({ providerId: 'local', model: 'small' }, '/home/ada/notes'), open: (draft: TaskDraft) => opened.push(draft) },
  });
  return { api: createExtensionHostApi(context), opened };
}

describe('task drafts from an extension', () => {
  it('opens an extension action of the calling extension in the editor, keeping the window defaults', async () => {
    const { api, opened } = withDrafts();
    expect(
      await api.call('tasks.openDraft', [
        { label: 'Daily digest', command: 'digest', arguments: { limit: 5 }, trigger: { kind: 'cron', expression: '0 8 * * 1-5' } },
      ]),
    ).toEqual({ opened: true });
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatchObject({
      label: 'Daily digest',
      taskType: 'extension',
      trigger: 'cron',
      cronExpression: '0 8 * * 1-5',
      workspacePath: '/home/ada/notes',
      providerId: 'local',
      allowShellAccess: false,
      extensionAction: { extensionId: 'com.example.notes', extensionName: 'Notes', command: 'digest', commandTitle: 'digest', arguments: { limit: 5 } },
    });
  });

  it('fills a folder trigger and defaults to a manual one', async () => {
    const { api, opened } = withDrafts();
    await api.call('tasks.openDraft', [{ label: 'A', command: 'a' }]);
    await api.call('tasks.openDraft', [
      { label: 'B', command: 'b', trigger: { kind: 'folder.changed', folderPath: '/data/in', changeKinds: ['deleted', 'bogus'], quietPeriodMs: 30_000 } },
    ]);
    expect(opened[0]!.trigger).toBe('manual');
    expect(opened[1]).toMatchObject({ trigger: 'folder.changed', folderPath: '/data/in', changeKinds: ['deleted'], settleSeconds: 30 });
  });

  it.each([
    [{ command: 'x' }, 'Scheduled task drafts need a label and command.'],
    [{ label: 'x', command: 'x', trigger: { kind: 'cron' } }, 'Scheduled task drafts need a cron expression.'],
    [{ label: 'x', command: 'x', trigger: { kind: 'once', runAt: 'tomorrow-ish' } }, 'Scheduled task drafts need a valid run time.'],
    [{ label: 'x', command: 'x', trigger: { kind: 'folder.changed' } }, 'Folder task drafts need a folder path.'],
    [{ label: 'x', command: 'x', arguments: [1] }, 'Scheduled task draft arguments must be a JSON object.'],
  ])('refuses %j and opens nothing', async (request, message) => {
    const { api, opened } = withDrafts();
    expect(await refusal(api.call('tasks.openDraft', [request]))).toMatchObject({ code: 'INVALID_ARGUMENT', message });
    expect(opened).toEqual([]);
  });

  it('needs tasks.provide, and a window that offers the task editor', async () => {
    const { api } = withDrafts('denied');
    expect(await refusal(api.call('tasks.openDraft', [{ label: 'x', command: 'x' }]))).toMatchObject({ code: 'PERMISSION_DENIED' });
    const bare = createExtensionHostApi(new MemoryContext(recordWith({ 'tasks.provide': 'granted' })));
    expect(await refusal(bare.call('tasks.openDraft', [{ label: 'x', command: 'x' }]))).toEqual(
      expect.objectContaining({ code: 'UNAVAILABLE', message: 'Task drafts are not available.' }),
    );
  });
});

describe('the confirmation dialog', () => {
  it('opens a small dialog with the default texts and answers a confirmation', async () => {
    const { api, requests } = withDialog({ action: 'confirm' });
    expect(await api.call('ui.confirm', ['Delete the notes?'])).toEqual({ confirmed: true, actionId: 'confirm', dismissed: false });
    expect(requests).toEqual([
      {
        kind: 'dialog',
        request: {
          id: 'confirm',
          title: 'Confirm',
          body: 'Delete the notes?',
          width: 'small',
          closeLabel: 'Cancel',
          actions: [{ id: 'confirm', label: 'Confirm', variant: 'primary' }],
        },
      },
    ]);
  });

  it('marks a danger tone and answers a dismissal', async () => {
    const { api, requests } = withDialog({ dismissed: true });
    expect(await api.call('ui.confirm', [{ title: 'Remove', confirmLabel: 'Remove', cancelLabel: 'Keep', tone: 'danger' }])).toEqual({
      confirmed: false,
      actionId: null,
      dismissed: true,
    });
    expect(requests[0]).toMatchObject({ request: { title: 'Remove', closeLabel: 'Keep', actions: [{ id: 'confirm', label: 'Remove', variant: 'danger' }] } });
  });
});
