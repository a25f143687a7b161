// The rules section of the settings screen against a real SQLite settings table.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  categoryOf,
  draftFromRule,
  draftToRule,
} from '../../../src/agent/rules/rule-draft';
import { normalizeTurnRule } from '../../../src/agent/rules/turn-rule';
import { RulesSettings } from '../../../src/agent/rules/RulesSettings';
import { useChatBackend } from '../../support/chat-db';
import { TestScreen } from '../../support/dom';

const backend = useChatBackend();
let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});

afterEach(() => screen.unmount());

const storedRules = (): Record<string, unknown>[] => {
  const value = backend.sqlite.query("SELECT value FROM settings WHERE key = 'rules.v1'")[0]?.value;
  return value === undefined ? [] : JSON.parse(String(value));
};

function storeRules(rules: unknown[]) {
  backend.sqlite.query("INSERT INTO settings (key, value) VALUES ('rules.v1', $1)", [
    JSON.stringify(rules),
  ]);
}

const field = (name: string) =>
  screen.container.querySelector<HTMLInputElement | HTMLSelectElement>(`[name="${name}"]`);

const actionChoices = () =>
  [...(field('actionType') as HTMLSelectElement).options].map((option) => option.text);

const listedNames = () =>
  [...screen.container.querySelectorAll('.rule-row-name')].map((name) => name.textContent);

async function open() {
  screen.render(<RulesSettings />);
  await screen.settle();
}

async function save() {
  await act(async () => screen.button('Save').click());
  await screen.settle();
}

describe('the rules settings section', () => {
  it('adds a rule from the form and lists it', async () => {
    await open();
    screen.click('Add rule');
    screen.type('name', '  No pushes ');
    screen.type('event', 'pre_tool_use');
    screen.type('actionType', 'block_tool');
    screen.type('message', 'Ask me before pushing changes.');
    screen.type('category', 'commands');
    screen.type('commandIncludes', 'git push, git tag ,');
    expect(field('resultIncludes')).toBeNull();
    await save();

    expect(storedRules()).toEqual([
      expect.objectContaining({
        name: 'No pushes',
        enabled: true,
        scope: 'personal',
        workspacePath: null,
        event: 'pre_tool_use',
        matcher: { toolNames: ['shell'], commandIncludes: ['git push', 'git tag'] },
        action: { type: 'block_tool', message: 'Ask me before pushing changes.' },
        source: { kind: 'personal', label: 'Personal' },
      }),
    ]);
    expect(listedNames()).toEqual(['No pushes']);
    expect(screen.text).toContain('Before an action runs; Stop an action');
    expect(field('name')).toBeNull();
  });

  it('offers only the actions the chosen event allows', async () => {
    await open();
    screen.click('Add rule');
    screen.type('event', 'user_prompt_submit');
    expect(actionChoices()).toEqual(['Add guidance']);
    expect(field('category')).toBeNull();
    screen.type('event', 'post_tool_use');
    expect(actionChoices()).toEqual([
      'Ask Tarn to follow up',
      'Add a note after an action',
      'Run a command',
    ]);
  });

  it('reports a rule that is missing details and stores nothing', async () => {
    await open();
    screen.click('Add rule');
    screen.type('name', 'Half a rule');
    screen.type('message', '   ');
    await save();
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(
      'Rule is missing required details.',
    );
    expect(storedRules()).toEqual([]);
    expect(field('name')?.value).toBe('Half a rule');
  });

  it('saves a template as it was prefilled', async () => {
    await open();
    screen.click('Stop risky commands');
    expect(field('name')?.value).toBe('Stop risky commands');
    await save();
    expect(storedRules()).toEqual([
      expect.objectContaining({
        name: 'Stop risky commands',
        matcher: { toolNames: ['shell'], commandIncludes: ['git push'] },
        action: { type: 'block_tool', message: 'Ask me before pushing changes.' },
      }),
    ]);
  });

  it('edits, switches off and deletes stored rules', async () => {
    storeRules([
      {
        id: 'check',
        name: 'Run a check',
        event: 'post_tool_use',
        matcher: { toolNames: ['Edit_File', 'write_file'] },
        action: { type: 'run_command', command: 'npm test', timeoutMs: 60000 },
        createdAt: '2026-01-01T00:00:00.000Z',
      },
      {
        id: 'nudge',
        name: 'Nudge after edits',
        event: 'post_tool_use',
        action: { type: 'request_follow_up', message: 'Review the changes.' },
        createdAt: '2026-01-02T00:00:00.000Z',
      },
    ]);
    await open();

    screen.click('Edit Run a check');
    expect(field('category')?.value).toBe('file_changes');
    expect(field('timeoutMs')?.value).toBe('60000');
    screen.type('command', 'npm run check');
    await save();
    expect(storedRules()[0]).toMatchObject({
      id: 'check',
      createdAt: '2026-01-01T00:00:00.000Z',
      matcher: { toolNames: ['write_file', 'edit_file'] },
      action: { type: 'run_command', command: 'npm run check', timeoutMs: 60000 },
    });

    await act(async () => screen.button('Turn off Nudge after edits').click());
    await screen.settle();
    expect(storedRules()[1]).toMatchObject({ id: 'nudge', enabled: false });
    expect(screen.button('Turn on Nudge after edits').getAttribute('aria-checked')).toBe('false');

    await act(async () => screen.button('Delete Run a check').click());
    await screen.settle();
    expect(storedRules().map((rule) => rule.id)).toEqual(['nudge']);
    expect(listedNames()).toEqual(['Nudge after edits']);
  });

  it('shows why the stored list cannot be read', async () => {
    backend.sqlite.run("INSERT INTO settings (key, value) VALUES ('rules.v1', '[{broken')");
    await open();
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toContain('JSON');
  });
});

describe('action categories', () => {
  it.each([
    [undefined, 'all'],
    [[], 'all'],
    [['shell'], 'commands'],
    [['EDIT_FILE', 'write_file'], 'file_changes'],
    [['grep', 'read_file', 'glob'], 'file_reads'],
    [['web_search', 'web_fetch'], 'web'],
    [['history_fetch', 'history_search'], 'history'],
    [['spawn_subagent'], 'helpers'],
    [['todo_write'], 'task_list'],
    [['shell', 'write_file'], 'custom'],
    [['read_file'], 'custom'],
    [['*'], 'custom'],
  ])('opens the tool names %j as %s', (names, category) => {
    expect(categoryOf(names)).toBe(category);
  });
});

describe('a rule saved from the editor', () => {
  it.each([
    [undefined, { kind: 'personal', label: 'Personal' }],
    [{ kind: 'personal', label: 'Mine' }, { kind: 'personal', label: 'Mine' }],
    [
      { kind: 'plugin', label: 'Helper', pluginId: 'helper' },
      { kind: 'personal', label: 'Personal' },
    ],
  ])('from source %j is personal with source %j', (source, saved) => {
    const stored = normalizeTurnRule({
      id: 'r1',
      name: 'Rule',
      scope: 'workspace',
      workspacePath: '/work/app',
      event: 'pre_tool_use',
      action: { type: 'block_tool', message: 'No.' },
      createdAt: '2026-01-01T00:00:00.000Z',
      source,
    })!;
    expect(draftToRule(draftFromRule(stored), '2026-02-01T00:00:00.000Z')).toMatchObject({
      id: 'r1',
      scope: 'personal',
      workspacePath: null,
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-02-01T00:00:00.000Z',
      source: saved,
    });
  });
});
