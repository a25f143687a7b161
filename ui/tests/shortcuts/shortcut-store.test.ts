// The shortcut store and the two shortcut tools against a real SQLite with the backend's table.
import { beforeAll, describe, expect, it } from 'vitest';
import { getAppDb } from '../../src/data/app-db';
import type { SqlRunner } from '../../src/data/sql-session';
import {
  createShortcut,
  findShortcut,
  listShortcuts,
  ShortcutError,
} from '../../src/shortcuts/shortcut-store';
import { runConfigureShortcut, runListShortcuts } from '../../src/shortcuts/shortcut-tools';
import { freshSchemaSource } from '../support/backend-schema';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();
let db: SqlRunner;

beforeAll(async () => {
  // The per-scope name indexes are partial, which the shared chat tables leave out.
  for (const [index] of freshSchemaSource.matchAll(/CREATE UNIQUE INDEX idx_shortcuts_\w+ [^;]*/g)) {
    backend.sqlite.run(index);
  }
  db = await getAppDb();
});

function bot(id: string): void {
  backend.sqlite.database().run(
    'INSERT INTO bots (id, name) VALUES ($1, $1)',
    [id],
  );
}

const global = { scopeType: 'global' as const, botId: null };
const standup = { name: 'standup', description: 'Daily notes', promptTemplate: 'Write my standup.' };

let callCount = 0;
const call = (name: string, input: Record<string, unknown>) => ({
  id: `call_${++callCount}`,
  name,
  input,
});

describe('shortcut store', () => {
  it('finds a shortcut by its name in any case, the agent’s own before the global one', async () => {
    bot('b1');
    await createShortcut(db, global, standup);
    await createShortcut(db, { scopeType: 'bot', botId: 'b1' }, { ...standup, name: 'mine', promptTemplate: 'Agent.' });
    await createShortcut(db, global, { ...standup, name: 'Mine', promptTemplate: 'Global.' });

    expect((await findShortcut(db, 'STANDUP'))?.promptTemplate).toBe('Write my standup.');
    expect((await findShortcut(db, 'mine', 'b1'))?.promptTemplate).toBe('Agent.');
    expect((await findShortcut(db, 'mine'))?.promptTemplate).toBe('Global.');
    expect(await findShortcut(db, 'nothing')).toBeNull();
    const all = await listShortcuts(db, { scope: 'all' });
    expect(all.map((shortcut) => shortcut.name.toLowerCase())).toEqual(['mine', 'mine', 'standup']);
    expect(all[2]).toMatchObject({ iconKey: 'slash_square', inputHint: null, scopeType: 'global' });
  });

  it.each([
    ['a built-in command', { ...standup, name: 'help' }, '/help is a built-in command. Choose another name for this shortcut.'],
    ['an alias of one', { ...standup, name: 'Models' }, '/models is a built-in command. Choose another name for this shortcut.'],
    ['a name that is no command', { ...standup, name: '9 lives' }, 'Shortcut names start with a letter and use only letters, digits, "_" and "-".'],
    ['a 1 MB template', { ...standup, promptTemplate: 'x'.repeat(1024 * 1024) }, 'Shortcut prompt templates can be at most 32,000 characters.'],
    ['an unknown icon', { ...standup, iconKey: 'rocket' }, "Unknown shortcut icon 'rocket'."],
  ])('refuses %s and stores nothing', async (_case, fields, message) => {
    await expect(createShortcut(db, global, fields)).rejects.toEqual(new ShortcutError(message));
    expect(backend.sqlite.query('SELECT COUNT(*) AS n FROM shortcuts')).toEqual([{ n: 0 }]);
  });
});

describe('shortcut tools', () => {
  it('create, list, update and delete a shortcut through the model’s calls', async () => {
    const created = await runConfigureShortcut(
      db,
      call('configure_shortcut', {
        action: 'create',
        scope: 'global',
        name: 'review',
        description: 'Review a change',
        prompt_template: 'Review this change.',
        input_hint: 'the diff',
        icon_key: 'bug',
      }),
    );
    expect(created.isError).toBe(false);
    const row = JSON.parse(created.content) as Record<string, unknown>;
    expect(row).toMatchObject({
      scope_type: 'global',
      bot_id: null,
      name: 'review',
      input_hint: 'the diff',
      icon_key: 'bug',
    });
    expect(created.content).toBe(JSON.stringify(row, null, 2));

    const updated = await runConfigureShortcut(
      db,
      call('configure_shortcut', { action: 'update', scope: 'global', name: 'review', input_hint: null }),
    );
    expect(JSON.parse(updated.content)).toMatchObject({
      prompt_template: 'Review this change.',
      input_hint: null,
    });

    const listed = await runListShortcuts(db, call('list_shortcuts', {}));
    expect((JSON.parse(listed.content) as { shortcuts: unknown[] }).shortcuts).toHaveLength(1);

    const deleted = await runConfigureShortcut(
      db,
      call('configure_shortcut', { action: 'delete', scope: 'global', shortcut_id: row.id }),
    );
    expect(JSON.parse(deleted.content)).toEqual({
      id: row.id,
      name: 'review',
      scope_type: 'global',
      bot_id: null,
      deleted: true,
    });
    const none = await runListShortcuts(db, call('list_shortcuts', { scope: 'global' }));
    expect(none).toMatchObject({ content: 'No shortcuts matched that scope.', isError: false });
  });

  it.each([
    ['list_shortcuts', { scope: 'bot' }, 'list_shortcuts requires bot_id when scope=bot.'],
    ['configure_shortcut', { action: 'rename', scope: 'global' }, 'configure_shortcut requires action=create|update|delete and scope=global|bot.'],
    ['configure_shortcut', { action: 'create', scope: 'bot' }, 'configure_shortcut requires bot_id when scope=bot.'],
    ['configure_shortcut', { action: 'create', scope: 'global', name: 'x' }, 'configure_shortcut create requires name, description, and prompt_template.'],
    ['configure_shortcut', { action: 'create', scope: 'global', icon_key: 'rocket' }, "Unknown shortcut icon 'rocket'."],
    ['configure_shortcut', { action: 'delete', scope: 'global', name: 'gone' }, 'Could not find that shortcut in the requested scope.'],
    ['configure_shortcut', { action: 'create', scope: 'global', name: 'status', description: 'd', prompt_template: 't' }, '/status is a built-in command. Choose another name for this shortcut.'],
  ])('%s %j answers %s', async (tool, input, message) => {
    const run = tool === 'list_shortcuts' ? runListShortcuts : runConfigureShortcut;
    expect(await run(db, call(tool, input))).toMatchObject({ content: message, isError: true });
  });

  it('refuses an agent shortcut whose name only a global one has', async () => {
    bot('b2');
    await createShortcut(db, global, standup);
    const result = await runConfigureShortcut(
      db,
      call('configure_shortcut', {
        action: 'create',
        scope: 'bot',
        bot_id: 'b2',
        name: 'StandUp',
        description: 'd',
        prompt_template: 't',
      }),
    );
    expect(result).toMatchObject({
      content: "Shortcut 'StandUp' already exists in that scope. Use update instead.",
      isError: true,
    });
    expect(await listShortcuts(db, { scope: 'bot', botId: 'b2' })).toEqual([]);
  });
});
