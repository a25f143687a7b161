// The task templates an active extension offers the task library.
import { describe, expect, it } from 'vitest';
import type { GrantState } from '../../src/extensions/registry/records';
import { extensionStarters } from '../../src/tasks/extension-starters';
import { recordWith } from '../extensions/runtime-support';

const withTasks = (tasks: object[], grant: GrantState = 'granted', extra: object = {}) =>
  recordWith({ 'tasks.provide': grant }, { contributes: { tasks }, ...extra });

describe('extension task templates', () => {
  it.each([
    [
      'a prompt template without a prompt of its own',
      {
        id: 'review',
        name: 'Weekly review',
        description: 'Look back on the week.',
        steps: ['List what shipped', { title: 'Note blockers', detail: 'with owners' }],
        checklist: [' ', 'Close stale tasks'],
        successCriteria: [{ title: 'Every blocker has an owner' }],
      },
      {
        taskType: 'prompt',
        description: 'Look back on the week.',
        prompt: [
          'Run this extension-provided task: Weekly review.',
          'Look back on the week.',
          '',
          'Steps',
          '- List what shipped',
          '- Note blockers: with owners',
          '- Close stale tasks',
          '',
          'Success criteria',
          '- Every blocker has an owner',
          '',
          'Source extension: Notes',
        ].join('\n'),
      },
    ],
    [
      'a prompt template named only by its label, with nothing but a body',
      { id: 'sweep', label: 'Inbox sweep', message: 'Sweep it.' },
      {
        name: 'Inbox sweep',
        description: 'Task template from Notes.',
        workspaceFirst: true,
        prompt: 'Run this extension-provided task: Inbox sweep.\n\nSource extension: Notes',
      },
    ],
    [
      'a prompt template with its own prompt, kept from workspaces first',
      { id: 'plan', name: 'Plan', prompt: '  Plan the day.  ', recommendedForWorkspace: false },
      { prompt: 'Plan the day.', workspaceFirst: false },
    ],
    [
      'an extension action',
      { id: 'tidy', title: 'Tidy', taskType: 'extension', command: 'tidy', description: 'Tidy up.' },
      {
        id: 'extension:com.example.notes:tidy',
        taskType: 'extension',
        action: { extensionId: 'com.example.notes', extensionName: 'Notes', command: 'tidy', commandTitle: 'Tidy', arguments: null },
      },
    ],
  ])('offers %s', (_case, entry, expected) => {
    expect(extensionStarters([withTasks([entry])])).toEqual([expect.objectContaining(expected)]);
  });

  it('lists templates by name, then id, and none from an extension that is off or lacks tasks.provide', () => {
    const tasks = [
      { id: 'b', name: 'Same', prompt: 'x' },
      { id: 'a', name: 'Same', prompt: 'x' },
      { id: 'c', name: 'Earlier', prompt: 'x' },
    ];
    expect(extensionStarters([withTasks(tasks)]).map((starter) => starter.id)).toEqual([
      'extension:com.example.notes:c',
      'extension:com.example.notes:a',
      'extension:com.example.notes:b',
    ]);
    expect(extensionStarters([withTasks(tasks, 'denied')])).toEqual([]);
    expect(extensionStarters([{ ...withTasks(tasks), enabled: false }])).toEqual([]);
  });
});
