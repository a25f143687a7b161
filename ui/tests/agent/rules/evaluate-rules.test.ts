import { describe, expect, it } from 'vitest';
import {
  evaluateTurnRules,
  shellMustReportChangedFiles,
  type TurnRulesEvaluationInput,
} from '../../../src/agent/rules/evaluate-rules';
import { applyPromptRules } from '../../../src/agent/rules/prompt-rules';
import { normalizeTurnRule, type TurnRule } from '../../../src/agent/rules/turn-rule';
import type { ToolCall } from '../../../src/tools/types';

function rule(fields: Record<string, unknown>): TurnRule {
  const stored = normalizeTurnRule({
    id: 'r1',
    name: 'Rule',
    event: 'pre_tool_use',
    action: { type: 'block_tool', message: 'No.' },
    createdAt: '2026-01-01T00:00:00.000Z',
    ...fields,
  });
  if (!stored) throw new Error('test rule does not normalise');
  return stored;
}

const shellCall = (command: unknown): ToolCall => ({ id: 'c1', name: 'shell', input: { command } });
const pre = (call = shellCall('git push origin main')): TurnRulesEvaluationInput => ({
  event: 'pre_tool_use',
  workspacePath: '/Work/App',
  toolCall: call,
});
const post = (
  content: string,
  changedFiles: string[] = [],
  call = shellCall('npm run build'),
): TurnRulesEvaluationInput => ({
  event: 'post_tool_use',
  workspacePath: '/Work/App',
  toolCall: call,
  toolResult: { content, isError: false, changedFiles },
});
const after = (fields: Record<string, unknown>) =>
  rule({ event: 'post_tool_use', action: { type: 'append_tool_result', message: 'Note.' }, ...fields });

describe('whether a rule matches', () => {
  it.each<[string, TurnRule, TurnRulesEvaluationInput, boolean]>([
    ['a rule without a matcher, any call', rule({}), pre(), true],
    ['a rule for another event', rule({}), post('ok'), false],
    ['a disabled rule', rule({ enabled: false }), pre(), false],
    ['the tool named', rule({ matcher: { toolNames: ['shell'] } }), pre(), true],
    ['another tool', rule({ matcher: { toolNames: ['read_file'] } }), pre(), false],
    ['the wildcard', rule({ matcher: { toolNames: ['*'] } }), pre(), true],
    [
      'tool names without a call',
      rule({ matcher: { toolNames: ['*'] } }),
      { event: 'pre_tool_use' },
      false,
    ],
    [
      'file edits before a shell call runs',
      rule({ matcher: { toolNames: ['write_file'] } }),
      pre(),
      false,
    ],
    [
      'file edits after a shell call that changed files',
      after({ matcher: { toolNames: ['edit_file'] } }),
      post('done', ['src/a.ts']),
      true,
    ],
    [
      'file edits after a shell call that changed nothing',
      after({ matcher: { toolNames: ['write_file'] } }),
      post('done'),
      false,
    ],
    [
      'file edits after another tool that changed files',
      after({ matcher: { toolNames: ['write_file'] } }),
      post('done', ['a'], { id: 'c2', name: 'glob', input: {} }),
      false,
    ],
    ['a command text, any case', rule({ matcher: { commandIncludes: ['GIT PUSH'] } }), pre(), true],
    ['a command text absent', rule({ matcher: { commandIncludes: ['rm -rf'] } }), pre(), false],
    [
      'a command text when the command is not text',
      rule({ matcher: { commandIncludes: ['push'] } }),
      pre(shellCall(['git', 'push'])),
      false,
    ],
    [
      'one of several command texts',
      rule({ matcher: { commandIncludes: ['rm -rf', 'push'] } }),
      pre(),
      true,
    ],
    [
      'a text found in the tool input',
      rule({ matcher: { textIncludes: ['ORIGIN'] } }),
      pre(),
      true,
    ],
    ['a text not found', rule({ matcher: { textIncludes: ['release'] } }), pre(), false],
    ['a result text', after({ matcher: { resultIncludes: ['Error'] } }), post('3 errors found'), true],
    ['a result text absent', after({ matcher: { resultIncludes: ['error'] } }), post('all good'), false],
    [
      'every list must hold',
      rule({ matcher: { toolNames: ['shell'], commandIncludes: ['push'], textIncludes: ['release'] } }),
      pre(),
      false,
    ],
    [
      'a workspace rule for this workspace, any case',
      rule({ scope: 'workspace', workspacePath: '/work/app' }),
      pre(),
      true,
    ],
    [
      'a workspace rule for another workspace',
      rule({ scope: 'workspace', workspacePath: '/work/other' }),
      pre(),
      false,
    ],
    ['a workspace rule without a path', rule({ scope: 'workspace' }), pre(), false],
    [
      'a workspace rule in a turn without a workspace',
      rule({ scope: 'workspace', workspacePath: '/work/app' }),
      { ...pre(), workspacePath: null },
      false,
    ],
    ['a personal rule with a path', rule({ workspacePath: '/elsewhere' }), pre(), true],
  ])('%s: %s', (_, stored, input, matches) => {
    expect(evaluateTurnRules([stored], input).matchedRules.length).toBe(matches ? 1 : 0);
  });
});

describe('what the matching rules ask for', () => {
  it('collects notes, follow-ups and commands in stored order', () => {
    const rules = [
      after({ id: 'n1', name: 'Note one', action: { type: 'append_tool_result', message: 'First.' } }),
      after({ id: 'f1', name: 'Check', action: { type: 'request_follow_up', message: 'Review it.' } }),
      after({
        id: 'c1',
        name: 'Tests',
        action: { type: 'run_command', command: 'npm test', cwd: '/work/app', timeoutMs: 60000 },
      }),
      after({ id: 'c2', name: 'Lint', action: { type: 'run_command', command: 'npm run lint' } }),
      after({ id: 'n2', name: 'Note two', action: { type: 'append_tool_result', message: 'Second.' } }),
    ];
    expect(evaluateTurnRules(rules, post('ok'))).toEqual({
      matchedRules: [
        { id: 'n1', name: 'Note one', actionType: 'append_tool_result' },
        { id: 'f1', name: 'Check', actionType: 'request_follow_up' },
        { id: 'c1', name: 'Tests', actionType: 'run_command' },
        { id: 'c2', name: 'Lint', actionType: 'run_command' },
        { id: 'n2', name: 'Note two', actionType: 'append_tool_result' },
      ],
      guidance: [],
      resultNotes: ['First.', 'Second.'],
      followUps: [{ ruleId: 'f1', ruleName: 'Check', message: 'Review it.' }],
      commands: [
        { ruleId: 'c1', ruleName: 'Tests', command: 'npm test', cwd: '/work/app', timeoutMs: 60000 },
        { ruleId: 'c2', ruleName: 'Lint', command: 'npm run lint' },
      ],
      block: null,
    });
  });

  it('takes the block of the first blocking rule', () => {
    const rules = [
      rule({ id: 'b1', name: 'First', action: { type: 'block_tool', message: 'One.' } }),
      rule({ id: 'b2', name: 'Second', action: { type: 'block_tool', message: 'Two.' } }),
    ];
    expect(evaluateTurnRules(rules, pre()).block).toEqual({
      ruleId: 'b1',
      ruleName: 'First',
      message: 'One.',
    });
  });
});

describe('shell calls reporting changed files', () => {
  it.each<[string, TurnRule[], boolean]>([
    ['no rules', [], false],
    ['an after-action rule on file writes', [after({ matcher: { toolNames: ['write_file'] } })], true],
    ['an after-action rule on edits', [after({ matcher: { toolNames: ['shell', 'edit_file'] } })], true],
    ['an after-action rule on every tool', [after({})], false],
    ['a before-action rule on file writes', [rule({ matcher: { toolNames: ['write_file'] } })], false],
    [
      'a disabled rule on file writes',
      [after({ enabled: false, matcher: { toolNames: ['write_file'] } })],
      false,
    ],
    [
      'a rule of another workspace',
      [after({ scope: 'workspace', workspacePath: '/other', matcher: { toolNames: ['write_file'] } })],
      false,
    ],
  ])('%s: %s', (_, rules, reports) => {
    expect(shellMustReportChangedFiles(rules, '/work/app')).toBe(reports);
  });
});

describe('prompt rules', () => {
  const guidance = (id: string, event: string, text: string, matcher?: Record<string, unknown>) =>
    rule({ id, name: `Rule ${id}`, event, action: { type: 'add_guidance', guidance: text }, matcher });
  const rules = [
    guidance('a', 'user_prompt_submit', 'Mention the changelog.', { textIncludes: ['release'] }),
    guidance('b', 'session_start', 'Greet briefly.'),
    guidance('c', 'user_prompt_submit', 'Answer in English.'),
  ];

  it('adds the guidance of the first turn, starting rules first', () => {
    expect(
      applyPromptRules(rules, { prompt: 'Plan the Release', sessionStarts: true, workspacePath: '/w' }),
    ).toBe(
      'Plan the Release\n\nRule guidance for this turn:\n- Rule b: Greet briefly.\n- Rule a: Mention the changelog.\n- Rule c: Answer in English.',
    );
  });

  it('leaves the starting rules out of later turns', () => {
    expect(applyPromptRules(rules, { prompt: 'Fix the bug', sessionStarts: false })).toBe(
      'Fix the bug\n\nRule guidance for this turn:\n- Rule c: Answer in English.',
    );
  });

  it('leaves the prompt unchanged when no rule matches', () => {
    expect(applyPromptRules([rules[0]!], { prompt: 'Fix the bug', sessionStarts: true })).toBe(
      'Fix the bug',
    );
  });
});
