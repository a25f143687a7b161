// When the rules host reads the stored rules: once per call, before its checks.
import { describe, expect, it } from 'vitest';
import { createTurnRulesHost } from '../../../src/agent/rules/rules-host';
import { normalizeTurnRule, type TurnRule } from '../../../src/agent/rules/turn-rule';
import type { RuleEvaluationInput } from '../../../src/agent/loop/services';

function noteRule(message: string): TurnRule {
  const rule = normalizeTurnRule({
    id: 'note',
    name: 'Mark reads',
    event: 'post_tool_use',
    matcher: { toolNames: ['read_file'] },
    action: { type: 'append_tool_result', message },
  });
  if (!rule) throw new Error('test rule does not normalise');
  return rule;
}

function countingHost() {
  const stored = { rules: [noteRule('first note')] };
  let reads = 0;
  const host = createTurnRulesHost(async () => {
    reads++;
    return stored.rules;
  });
  return { host, stored, reads: () => reads };
}

const before = (id: string): RuleEvaluationInput => ({
  event: 'pre_tool_use',
  toolCall: { id, name: 'read_file', input: { path: 'a.txt' } },
});
const after = (id: string): RuleEvaluationInput => ({
  ...before(id),
  event: 'post_tool_use',
  toolResult: { content: 'text', isError: false, changedFiles: [] },
});

describe('the turn rules host', () => {
  it('reads the rules once per call and applies an edit from the next call on', async () => {
    const { host, stored, reads } = countingHost();
    await host.evaluate(before('c1'));
    stored.rules = [noteRule('second note')];
    expect((await host.evaluate(after('c1'))).resultNotes).toEqual(['first note']);
    expect(reads()).toBe(1);
    await host.evaluate(before('c2'));
    expect((await host.evaluate(after('c2'))).resultNotes).toEqual(['second note']);
    expect(reads()).toBe(2);
  });

  it('reads the rules for checks after a call it did not check before', async () => {
    const { host, reads } = countingHost();
    expect((await host.evaluate(after('c1'))).resultNotes).toEqual(['first note']);
    await host.evaluate(after('c1'));
    expect(reads()).toBe(2);
  });
});
