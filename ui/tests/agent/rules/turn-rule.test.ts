import { describe, expect, it } from 'vitest';
import { normalizeTurnRule, normalizeTurnRules } from '../../../src/agent/rules/turn-rule';

const NOW = '2026-05-01T10:00:00.000Z';

const guidanceRule = {
  id: 'r1',
  name: 'Release notes',
  event: 'user_prompt_submit',
  action: { type: 'add_guidance', guidance: 'Mention the changelog.' },
};

describe('reading a stored rule', () => {
  it('fills the defaults of a minimal rule', () => {
    expect(normalizeTurnRule(guidanceRule, NOW)).toEqual({
      id: 'r1',
      name: 'Release notes',
      enabled: true,
      scope: 'personal',
      workspacePath: null,
      event: 'user_prompt_submit',
      action: { type: 'add_guidance', guidance: 'Mention the changelog.' },
      createdAt: NOW,
      updatedAt: NOW,
    });
  });

  it.each([
    ['not a record', 'rule'],
    ['a list', [guidanceRule]],
    ['no id', { ...guidanceRule, id: undefined }],
    ['a blank id', { ...guidanceRule, id: '   ' }],
    ['a blank name', { ...guidanceRule, name: '\n' }],
    ['a name that is not text', { ...guidanceRule, name: 7 }],
    ['an unknown event', { ...guidanceRule, event: 'stop' }],
    ['no action', { ...guidanceRule, action: undefined }],
    ['an unknown action', { ...guidanceRule, action: { type: 'shout', message: 'x' } }],
    ['blank guidance', { ...guidanceRule, action: { type: 'add_guidance', guidance: '  ' } }],
    [
      'a stop action on a prompt event',
      { ...guidanceRule, action: { type: 'block_tool', message: 'No.' } },
    ],
    [
      'guidance before an action',
      { ...guidanceRule, event: 'pre_tool_use' },
    ],
    [
      'a follow-up before an action',
      { ...guidanceRule, event: 'pre_tool_use', action: { type: 'request_follow_up', message: 'x' } },
    ],
    [
      'a stop after an action',
      { ...guidanceRule, event: 'post_tool_use', action: { type: 'block_tool', message: 'x' } },
    ],
    [
      'a command without its text',
      { ...guidanceRule, event: 'pre_tool_use', action: { type: 'run_command', command: ' ' } },
    ],
    [
      'a note with a message that is not text',
      { ...guidanceRule, event: 'post_tool_use', action: { type: 'append_tool_result', message: 3 } },
    ],
  ])('drops a rule with %s', (_, value) => {
    expect(normalizeTurnRule(value, NOW)).toBeNull();
  });

  it.each([
    ['session_start', 'add_guidance'],
    ['user_prompt_submit', 'add_guidance'],
    ['pre_tool_use', 'block_tool'],
    ['pre_tool_use', 'run_command'],
    ['post_tool_use', 'request_follow_up'],
    ['post_tool_use', 'append_tool_result'],
    ['post_tool_use', 'run_command'],
  ])('keeps a %s rule that does %s', (event, type) => {
    const action = { type, guidance: 'g', message: 'm', command: 'c' };
    expect(normalizeTurnRule({ ...guidanceRule, event, action }, NOW)?.action.type).toBe(type);
  });

  it('trims every text and drops blank optional ones', () => {
    const rule = normalizeTurnRule(
      {
        id: ' r2 ',
        name: '  Run a check ',
        description: '   ',
        workspacePath: '  ',
        event: 'post_tool_use',
        action: { type: 'run_command', command: ' npm test ', cwd: '   ' },
        matcher: { toolNames: [' write_file ', '', '  ', 4], resultIncludes: [' error '] },
      },
      NOW,
    );
    expect(rule).toMatchObject({
      id: 'r2',
      name: 'Run a check',
      workspacePath: null,
      action: { type: 'run_command', command: 'npm test' },
      matcher: { toolNames: ['write_file'], resultIncludes: ['error'] },
    });
    expect(rule).not.toHaveProperty('description');
    expect(rule?.action).not.toHaveProperty('cwd');
  });

  it.each([
    [30000, 30000],
    [1500.9, 1500],
    [1, 1],
    [0.5, undefined],
    [0, undefined],
    [-200, undefined],
    ['5000', undefined],
    [Number.POSITIVE_INFINITY, undefined],
    [Number.NaN, undefined],
    [null, undefined],
  ])('keeps the timeout %s as %s', (timeoutMs, kept) => {
    const action = { type: 'run_command', command: 'make' };
    const rule = normalizeTurnRule(
      { ...guidanceRule, event: 'pre_tool_use', action: { ...action, timeoutMs } },
      NOW,
    );
    expect(rule?.action).toEqual(kept === undefined ? action : { ...action, timeoutMs: kept });
  });

  it('keeps only the matcher lists the event can use, and no empty matcher', () => {
    const matcher = {
      textIncludes: ['release'],
      toolNames: ['shell'],
      commandIncludes: ['git push'],
      resultIncludes: ['failed'],
    };
    expect(normalizeTurnRule({ ...guidanceRule, matcher }, NOW)?.matcher).toEqual({
      textIncludes: ['release'],
    });
    expect(
      normalizeTurnRule(
        { ...guidanceRule, event: 'pre_tool_use', action: { type: 'block_tool', message: 'No.' }, matcher },
        NOW,
      )?.matcher,
    ).toEqual({ textIncludes: ['release'], toolNames: ['shell'], commandIncludes: ['git push'] });
    const empty = normalizeTurnRule({ ...guidanceRule, matcher: { textIncludes: [' '], toolNames: ['shell'] } }, NOW);
    expect(empty).not.toHaveProperty('matcher');
  });

  it('reads the flags, scope and source', () => {
    expect(
      normalizeTurnRule(
        { ...guidanceRule, enabled: 0, scope: 'team', source: { kind: 'galaxy', pluginId: ' x ' } },
        NOW,
      ),
    ).toMatchObject({
      enabled: true,
      scope: 'personal',
      source: { kind: 'personal', label: 'Unknown source', pluginId: 'x' },
    });
    expect(
      normalizeTurnRule(
        {
          ...guidanceRule,
          enabled: false,
          scope: 'workspace',
          workspacePath: '/w/app',
          source: { kind: 'plugin', label: 'Helper', pluginName: 'Helper' },
          createdAt: '2026-01-02T00:00:00.000Z',
        },
        NOW,
      ),
    ).toMatchObject({
      enabled: false,
      scope: 'workspace',
      workspacePath: '/w/app',
      source: { kind: 'plugin', label: 'Helper', pluginName: 'Helper' },
      createdAt: '2026-01-02T00:00:00.000Z',
      updatedAt: NOW,
    });
  });
});

describe('reading the stored list', () => {
  it('drops malformed entries and sorts by creation time', () => {
    const rules = normalizeTurnRules(
      [
        { ...guidanceRule, id: 'late', createdAt: '2026-03-01T00:00:00.000Z' },
        { ...guidanceRule, id: 'wrong', event: 'pre_tool_use' },
        null,
        { ...guidanceRule, id: 'early', createdAt: '2026-02-01T00:00:00.000Z' },
      ],
      NOW,
    );
    expect(rules.map((rule) => rule.id)).toEqual(['early', 'late']);
  });

  it.each([null, 'rules', { r1: guidanceRule }])('reads %j as no rules', (value) => {
    expect(normalizeTurnRules(value, NOW)).toEqual([]);
  });
});
