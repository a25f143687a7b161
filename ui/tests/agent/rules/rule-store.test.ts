// The stored rule list against a real SQLite settings table.
import { describe, expect, it, vi } from 'vitest';
import {
  deleteTurnRule,
  readTurnRules,
  readTurnRulesForTurn,
  saveTurnRule,
} from '../../../src/agent/rules/rule-store';
import type { TurnRule } from '../../../src/agent/rules/turn-rule';
import { useChatBackend } from '../../support/chat-db';

const backend = useChatBackend();

const storedList = () =>
  backend.sqlite.query("SELECT value FROM settings WHERE key = 'rules.v1'")[0]?.value;

function rule(id: string, createdAt: string): TurnRule {
  return {
    id,
    name: `Rule ${id}`,
    enabled: true,
    scope: 'personal',
    workspacePath: null,
    event: 'pre_tool_use',
    action: { type: 'block_tool', message: 'Ask me first.' },
    createdAt,
    updatedAt: createdAt,
  };
}

describe('the stored rules', () => {
  it('adds, replaces by id and deletes, writing the whole list', async () => {
    await saveTurnRule(rule('b', '2026-02-01T00:00:00.000Z'));
    await saveTurnRule(rule('a', '2026-01-01T00:00:00.000Z'));
    const renamed = await saveTurnRule({ ...rule('b', '2026-02-01T00:00:00.000Z'), name: '  Renamed ' });

    expect(renamed.name).toBe('Renamed');
    expect(renamed.updatedAt > renamed.createdAt).toBe(true);
    expect((await readTurnRules()).map((entry) => [entry.id, entry.name])).toEqual([
      ['a', 'Rule a'],
      ['b', 'Renamed'],
    ]);
    expect(JSON.parse(String(storedList()))).toHaveLength(2);

    await deleteTurnRule('a');
    expect((await readTurnRules()).map((entry) => entry.id)).toEqual(['b']);
  });

  it('refuses a rule that does not normalise and keeps the list', async () => {
    await saveTurnRule(rule('a', '2026-01-01T00:00:00.000Z'));
    const before = storedList();
    const guidanceBeforeAction = {
      ...rule('b', '2026-01-02T00:00:00.000Z'),
      action: { type: 'add_guidance' as const, guidance: 'x' },
    };
    await expect(saveTurnRule(guidanceBeforeAction)).rejects.toThrow(
      'Rule is missing required details.',
    );
    await expect(
      saveTurnRule({ ...rule('c', '2026-01-02T00:00:00.000Z'), name: ' ' }),
    ).rejects.toThrow('Rule is missing required details.');
    expect(storedList()).toBe(before);
  });

  it('drops stored entries that no longer fit on the next read', async () => {
    backend.sqlite.query("INSERT INTO settings (key, value) VALUES ('rules.v1', $1)", [
      JSON.stringify([
        rule('kept', '2026-01-01T00:00:00.000Z'),
        { ...rule('wrong', '2026-01-01T00:00:00.000Z'), event: 'user_prompt_submit' },
      ]),
    ]);
    expect((await readTurnRules()).map((entry) => entry.id)).toEqual(['kept']);
  });

  it('fails to save over an unreadable list, losing nothing, and a turn reads no rules', async () => {
    backend.sqlite.run("INSERT INTO settings (key, value) VALUES ('rules.v1', '[{broken')");
    await expect(readTurnRules()).rejects.toThrow(SyntaxError);
    await expect(saveTurnRule(rule('a', '2026-01-01T00:00:00.000Z'))).rejects.toThrow(SyntaxError);
    expect(storedList()).toBe('[{broken');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await readTurnRulesForTurn()).toEqual([]);
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });
});
