// Stored rules acting in the real agent loop: the rules live in a real SQLite settings table and
// rule commands reach the backend's shell command through the fake bridge.
import { describe, expect, it, vi } from 'vitest';
import { createTurnRulesHost } from '../../../src/agent/rules/rules-host';
import { saveTurnRule } from '../../../src/agent/rules/rule-store';
import { normalizeTurnRule } from '../../../src/agent/rules/turn-rule';
import { invokeAbortable, resultFromBackend } from '../../../src/tools/backend-tool-call';
import type { ToolCall, ToolExecutionContext } from '../../../src/tools/types';
import { useChatBackend } from '../../support/chat-db';
import { done, text, toolCall } from '../../support/scripted-adapter';
import { ok, runLoop } from '../loop-harness';

const backend = useChatBackend();

async function storeRule(fields: Record<string, unknown>) {
  const rule = normalizeTurnRule({ name: 'Rule', ...fields });
  if (!rule) throw new Error('test rule does not normalise');
  await saveTurnRule(rule);
}

const shellRuns: Record<string, unknown>[] = [];
const shellContexts: ToolExecutionContext[] = [];

/** The shell tool as a thin caller of the backend's `tool_shell`. */
const backendShell = async (call: ToolCall, context: ToolExecutionContext) => {
  shellContexts.push(context);
  const answer = await invokeAbortable('tool_shell', {
    command: call.input.command,
    cwd: call.input.cwd,
    timeoutMs: call.input.timeout_ms,
    workspaceRoot: '/work/app',
    trackFileChanges: context.trackFileChanges === true,
  });
  return resultFromBackend(call.id, answer, { changedFiles: 'changedFiles' });
};

function answerShell(answer: (args: Record<string, unknown>) => unknown) {
  shellRuns.length = 0;
  shellContexts.length = 0;
  backend.commands.set('tool_shell', (args) => {
    shellRuns.push(args);
    return answer(args);
  });
}

const userTexts = (content: unknown) =>
  (content as { type: string; text?: string }[])
    .filter((block) => block.type === 'text')
    .map((block) => block.text);

describe('stored rules in the agent loop', () => {
  it('stops a blocked call with the rule message and never asks for permission', async () => {
    await storeRule({
      id: 'no-push',
      name: 'Stop risky commands',
      event: 'pre_tool_use',
      matcher: { toolNames: ['shell'], commandIncludes: ['git push'] },
      action: { type: 'block_tool', message: 'Ask me before pushing changes.' },
    });
    answerShell(() => ({ success: true, output: 'pushed' }));
    const run = await runLoop({
      responses: [
        [...toolCall('s1', 'shell', { command: 'git push origin main' }), done('tool_use')],
        [text('I stopped.'), done()],
      ],
      executors: { shell: backendShell },
      request: { workspacePath: '/work/app' },
      services: { rules: createTurnRulesHost() },
    });
    expect(shellRuns).toEqual([]);
    expect(run.permissionAsks).toEqual([]);
    expect(run.result?.messages[2]?.content).toEqual([
      {
        type: 'tool_result',
        tool_use_id: 's1',
        content: "Stopped by rule 'Stop risky commands': Ask me before pushing changes.",
        is_error: true,
      },
      {
        type: 'text',
        text: 'Rule activity for this turn:\n- Stop risky commands: Stopped action (Before an action runs; Stop an action)',
      },
    ]);
  });

  it('adds a note to the result and queues a follow-up', async () => {
    await storeRule({
      id: 'note',
      name: 'Mark reads',
      event: 'post_tool_use',
      matcher: { toolNames: ['read_file'] },
      action: { type: 'append_tool_result', message: 'This file is generated.' },
      createdAt: '2026-01-01T00:00:00.000Z',
    });
    await storeRule({
      id: 'nudge',
      name: 'Nudge after reads',
      event: 'post_tool_use',
      matcher: { resultIncludes: ['TODO'] },
      action: { type: 'request_follow_up', message: 'List the open TODOs.' },
      createdAt: '2026-01-02T00:00:00.000Z',
    });
    const run = await runLoop({
      responses: [
        [...toolCall('r1', 'read_file', { path: 'notes.md' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { read_file: ok('TODO: ship') },
      services: { rules: createTurnRulesHost() },
    });
    const [result, ...texts] = run.result?.messages[2]?.content as { type: string }[];
    expect(result).toEqual({
      type: 'tool_result',
      tool_use_id: 'r1',
      content: 'TODO: ship\nRule notes:\n- This file is generated.',
      is_error: false,
    });
    expect(userTexts(texts)).toEqual([
      'Rule activity for this turn:\n- Mark reads: Added note (After an action finishes; Add a note after an action)\n- Nudge after reads: Queued follow-up (After an action finishes; Ask Tarn to follow up)',
      'Rule follow-up for this turn:\n- Nudge after reads: List the open TODOs.',
    ]);
  });

  it('runs the command of an after-edit rule through the backend shell', async () => {
    await storeRule({
      id: 'check',
      name: 'Run a check',
      event: 'post_tool_use',
      matcher: { toolNames: ['write_file', 'edit_file'] },
      action: { type: 'run_command', command: 'npm test', cwd: '/work/app', timeoutMs: 60000 },
    });
    answerShell((args) =>
      args.command === 'npm test'
        ? { success: false, output: '1 test failed\n' }
        : { success: true, output: 'built', metadata: { changedFiles: ['dist/app.js'] } },
    );
    const run = await runLoop({
      responses: [
        [...toolCall('s1', 'shell', { command: 'npm run build' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { shell: backendShell },
      request: { workspacePath: '/work/app' },
      services: { rules: createTurnRulesHost() },
    });
    expect(shellRuns).toEqual([
      expect.objectContaining({ command: 'npm run build', trackFileChanges: true }),
      expect.objectContaining({ command: 'npm test', cwd: '/work/app', timeoutMs: 60000 }),
    ]);
    expect(shellContexts[1]?.allowShellAccess).toBe(true);
    expect(run.events).toContainEqual({
      type: 'tool_call_start',
      toolCall: {
        id: 'rule-command-check-s1-0',
        name: 'shell',
        input: { command: 'npm test', cwd: '/work/app', timeout_ms: 60000 },
      },
      beforeToolCallId: 's1',
    });
    const [, ...texts] = run.result?.messages[2]?.content as { type: string }[];
    expect(userTexts(texts)).toEqual([
      'Rule activity for this turn:\n- Run a check: Command failed (After an action finishes; Run a command) - npm test',
      'Automatic rule command output for this turn:\nRule ran automatically: Run a check\nStatus: Failed\nFolder: /work/app\nCommand: npm test\nOutput:\n1 test failed',
    ]);
  });

  it('lets the turn go on without rules when the stored list cannot be read', async () => {
    backend.sqlite.run("INSERT INTO settings (key, value) VALUES ('rules.v1', '[{broken')");
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const run = await runLoop({
      responses: [
        [...toolCall('r1', 'read_file', { path: 'a' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { read_file: ok('contents') },
      services: { rules: createTurnRulesHost() },
    });
    expect(run.result?.messages[2]?.content).toEqual([
      { type: 'tool_result', tool_use_id: 'r1', content: 'contents', is_error: false },
    ]);
    expect(warn).toHaveBeenCalledWith(
      '[rules] failed to read the turn rules',
      expect.any(SyntaxError),
    );
    warn.mockRestore();
  });

  it('reads the rules once per turn, and a rule stored meanwhile applies from the next call', async () => {
    const rulesReads = () =>
      backend.calls.filter(
        (call) => call.cmd === 'sqlite_select' && JSON.stringify(call.args).includes('"rules.v1"'),
      ).length;
    const before = rulesReads();
    let reads = 0;
    const run = await runLoop({
      responses: [
        [...toolCall('r1', 'read_file', { path: 'a' }), done('tool_use')],
        [...toolCall('r2', 'read_file', { path: 'b' }), done('tool_use')],
        [...toolCall('r3', 'read_file', { path: 'c' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: {
        read_file: async (call) => {
          reads += 1;
          if (reads === 2) {
            await storeRule({
              id: 'note',
              name: 'Mark reads',
              event: 'post_tool_use',
              matcher: { toolNames: ['read_file'] },
              action: { type: 'append_tool_result', message: 'Read with the new rule.' },
            });
          }
          return { toolCallId: call.id, content: 'contents', isError: false };
        },
      },
      services: { rules: createTurnRulesHost() },
    });
    const results = [2, 4, 6].map(
      (at) => (run.result?.messages[at]?.content as { content?: unknown }[])[0]?.content,
    );
    expect(results).toEqual([
      'contents',
      'contents',
      'contents\nRule notes:\n- Read with the new rule.',
    ]);
    // One read for the turn, the store's own read before it saves, one read after the save.
    expect(rulesReads() - before).toBe(3);
  });
});
