// The task templates an active extension offers the task library.
import { describe, expect, it } from 'vitest';
import type { GrantState } from '../../src/extension-records/records';
import { extensionStarters, STARTER_ICONS } from '../../src/tasks/extension-starters';
import { starterDraft } from '../../src/tasks/starters';
import { DEFAULT_EXCLUDES, emptyDraft } from '../../src/tasks/task-draft';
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

  const only = (entry: object) => extensionStarters([withTasks([{ id: 't', name: 'T', ...entry }])])[0]!;

  it.each([
    ['its own expression first', { cadence: 'daily', trigger: { kind: 'cron', expression: '*/5 * * * *' } }, '*/5 * * * *'],
    ['a daily cadence', { cadence: 'daily' }, '0 9 * * *'],
    ['a monthly cadence', { cadence: 'monthly' }, '0 9 1 * *'],
    ['a weekly cadence on its suggested day', { cadence: 'weekly', suggestedDay: 'Friday' }, '0 9 * * 5'],
    ['a weekly cadence on a short day name', { cadence: 'weekly', suggestedDay: 'sun' }, '0 9 * * 0'],
    ['a weekly cadence without a day', { cadence: 'weekly' }, '0 9 * * 1'],
    ['a weekly cadence on an unknown day', { cadence: 'weekly', suggestedDay: 'someday' }, '0 9 * * 1'],
    ['no cadence', {}, '0 9 * * 1'],
    ['a once trigger, which prompts cannot take', { trigger: { kind: 'once', runAtOffsetMinutes: 30 } }, '0 9 * * 1'],
  ])('schedules a template by %s', (_case, entry, cron) => {
    expect(only({ prompt: 'Go.', ...entry }).trigger).toEqual({ cron });
  });

  it.each([
    ['manual', 'prompt', { kind: 'manual' }, { manual: true }],
    ['once for a reminder', 'reminder', { kind: 'once', runAtOffsetMinutes: 45 }, { onceInMinutes: 45 }],
    ['once without a positive offset', 'reminder', { kind: 'once', runAtOffsetMinutes: 0 }, { cron: '0 9 * * 1' }],
    ['folder for a watcher, which only runs on its schedule', 'watcher', { kind: 'folder.changed', folderPath: '/notes' }, { cron: '0 9 * * 1' }],
    [
      'folder with defaults',
      'prompt',
      { kind: 'folder.changed', folderPath: ' /notes ' },
      { folder: { folderPath: '/notes', include: ['**/*'], exclude: DEFAULT_EXCLUDES, changeKinds: ['created', 'modified'], debounceMs: 1_500, quietPeriodMs: 10_000 } },
    ],
    [
      'folder of its own for an extension action',
      'extension',
      {
        kind: 'folder.changed',
        folderPath: '/in',
        include: ['*.csv', ' '],
        exclude: ['tmp/**'],
        changeKinds: ['renamed', 'touched', 'deleted'],
        debounceMs: 100.7,
        quietPeriodMs: 30_000,
      },
      { folder: { folderPath: '/in', include: ['*.csv'], exclude: ['tmp/**'], changeKinds: ['deleted', 'renamed'], debounceMs: 250, quietPeriodMs: 30_000 } },
    ],
  ])('takes a %s trigger', (_case, taskType, trigger, expected) => {
    expect(only({ taskType, trigger, message: 'm', command: 'run' }).trigger).toEqual(expected);
  });

  it.each([
    ['its own icon', 'prompt', 'sunrise', STARTER_ICONS.sunrise],
    ['a reminder without an icon', 'reminder', undefined, STARTER_ICONS.bell_bing],
    ['a watcher with an unknown icon', 'watcher', 'rocket', STARTER_ICONS.radar],
    ['an extension action', 'extension', 'toString', STARTER_ICONS.notebook_bookmark],
    ['a prompt', undefined, undefined, STARTER_ICONS.checklist],
  ])('shows %s', (_case, taskType, icon, shown) => {
    expect(only({ taskType, icon, prompt: 'p', command: 'c' }).icon).toBe(shown);
  });

  it.each([
    [
      'a source reminder when a context source is named',
      { contextSourceServerId: 'mail', contextSourceToolName: 'search', contextSourceArguments: { q: 'due' }, contextInstructions: 'Summarise.' },
      {
        reminderMode: 'source',
        message: 'T',
        details: 'Summarise.',
        contextInstructions: 'Summarise.',
        source: { serverId: 'mail', toolName: 'search', arguments: { q: 'due' } },
      },
    ],
    [
      'an agent reminder with agent instructions',
      { agentInstructions: 'Look up the weather.', description: 'Daily weather.' },
      { reminderMode: 'agent', details: 'Look up the weather.', agentInstructions: 'Look up the weather.' },
    ],
    ['a plain reminder otherwise', { message: 'Stretch', description: 'Stand up.' }, { reminderMode: 'plain', message: 'Stretch', details: 'Stand up.' }],
    [
      'the mode it names',
      { reminderMode: 'plain', agentInstructions: 'ignored', details: 'Water the plants.' },
      { reminderMode: 'plain', details: 'Water the plants.' },
    ],
    ['web access off unless turned on', { allowWebSearch: true, message: 'm' }, { web: { access: false, search: true } }],
  ])('offers %s', (_case, entry, expected) => {
    expect(only({ taskType: 'reminder', ...entry })).toMatchObject(expected);
  });

  it('fills the editor with the source and folder a template names', () => {
    const now = new Date('2026-03-01T10:00:00');
    const base = emptyDraft({ providerId: 'p', model: 'm' });
    const watcher = only({
      taskType: 'watcher',
      sourceServerId: 'shop',
      sourceToolName: 'price',
      sourceArguments: { sku: 7 },
      description: 'Watch the price.',
    });
    expect(starterDraft(watcher, base, now)).toMatchObject({
      taskType: 'watcher',
      watchInstructions: 'Watch the price.',
      sourceServerId: 'shop',
      sourceToolName: 'price',
      sourceRequest: JSON.stringify({ sku: 7 }, null, 2),
    });
    const folder = only({ prompt: 'Sort it.', trigger: { kind: 'folder.changed', folderPath: '/in', exclude: ['tmp/**'], quietPeriodMs: 4_000 } });
    expect(starterDraft(folder, base, now)).toMatchObject({
      trigger: 'folder.changed',
      folderPath: '/in',
      include: '**/*',
      exclude: ['tmp/**'],
      changeKinds: ['created', 'modified'],
      debounceMs: 1_500,
      settleSeconds: 4,
      sourceServerId: '',
    });
  });
});
