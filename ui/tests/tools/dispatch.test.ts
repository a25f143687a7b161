import { describe, expect, it, vi } from 'vitest';
import { dispatchToolCall } from '../../src/tools/dispatch';
import { abortError } from '../../src/lib/errors';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import { permissionCheck, runToolCalls, type ToolCallOutcome } from '../../src/tools/run-tool-calls';
import { ToolRegistry } from '../../src/tools/tool-registry';
import type { ToolCall, ToolCallResult, ToolCapabilityFlags } from '../../src/tools/types';
import { deferred, settle } from '../support/async';

const call = (id: string, name: string, input = {}): ToolCall => ({ id, name, input });
const done = (c: ToolCall, content = `ran ${c.id}`): ToolCallResult => ({
  toolCallId: c.id,
  content,
  isError: false,
});

describe('dispatchToolCall', () => {
  const registry = new ToolRegistry();
  for (const name of [
    'shell',
    'shell_job_kill',
    'write_file',
    'edit_file',
    'web_fetch',
    'web_search',
    'spawn_subagent',
    'computer_use',
    'read_file',
  ]) {
    registry.register({ name, execute: async (c) => done(c) });
  }
  const sources = { registry, extensions: new ExtensionToolRegistry() };

  const refusals: [string, ToolCapabilityFlags, string][] = [
    ['shell', { allowShellAccess: false }, 'Terminal commands are turned off for this agent.'],
    [
      'shell_job_kill',
      { shellAvailable: false },
      'Terminal commands are not available in this session on this platform.',
    ],
    ['edit_file', { allowFileEdits: false }, 'Editing files is turned off for this agent.'],
    ['web_fetch', { allowWebAccess: false }, 'Web access is turned off for this agent.'],
    ['web_search', { allowWebSearch: false }, 'Web search is not available for this agent.'],
    ['spawn_subagent', { allowSubagents: false }, 'Subagent orchestration is disabled for this helper.'],
    ['computer_use', {}, 'Computer Use is off for this chat or agent.'],
    ['no_such_tool', {}, 'Unknown tool: no_such_tool'],
  ];
  it.each(refusals)('%s with %j: %s', async (name, flags, message) => {
    await expect(dispatchToolCall(call('1', name), flags, sources)).resolves.toEqual({
      toolCallId: '1',
      content: message,
      isError: true,
    });
  });

  it('runs a registered executor when the flags allow it', async () => {
    await expect(
      dispatchToolCall(call('1', 'computer_use'), { allowComputerUse: true }, sources),
    ).resolves.toEqual(done(call('1', 'computer_use')));
  });

  it('turns a thrown error into an error result and lets an abort through', async () => {
    const throwing = new ToolRegistry();
    throwing.register({ name: 'todo_write', execute: () => Promise.reject(new Error('disk full')) });
    throwing.register({ name: 'search_tools', execute: () => Promise.reject('plain text') });
    throwing.register({ name: 'glob', execute: () => Promise.reject(abortError()) });
    const s = { registry: throwing, extensions: new ExtensionToolRegistry() };
    await expect(dispatchToolCall(call('1', 'todo_write'), {}, s)).resolves.toMatchObject({
      content: 'Tool execution error: disk full',
      isError: true,
    });
    await expect(dispatchToolCall(call('2', 'search_tools'), {}, s)).resolves.toMatchObject({
      content: 'Tool execution error: plain text',
    });
    await expect(dispatchToolCall(call('3', 'glob'), {}, s)).rejects.toMatchObject({ name: 'AbortError' });
  });

  describe('extension tools', () => {
    function setUp(invoker: ((...args: unknown[]) => Promise<unknown>) | null) {
      const extensions = new ExtensionToolRegistry();
      extensions.setTools([
        {
          extensionId: 'notes',
          extensionName: 'Notes',
          contributionId: 'c',
          toolName: 'notes_find',
          description: 'Find notes.',
          inputSchema: { type: 'object', properties: {} },
          command: 'find',
        },
      ]);
      if (invoker) extensions.setInvoker(invoker);
      return { registry, extensions };
    }

    it.each([
      { answer: 'plain', content: 'plain', isError: false },
      { answer: null, content: '', isError: false },
      { answer: { content: 'c', message: 'm', isError: true }, content: 'c', isError: true },
      { answer: { message: 'm' }, content: 'm', isError: false },
      { answer: { error: 'e' }, content: 'e', isError: false },
      { answer: { other: 1 }, content: '{"other":1}', isError: false },
    ])('answer $answer', async ({ answer, content, isError }) => {
      const invoker = vi.fn(async () => answer);
      const result = await dispatchToolCall(
        call('1', 'notes_find', { q: 'x' }),
        { activeKnowledgeSources: [{ extensionId: 'notes', id: 'k' }, { extensionId: 'other' }] },
        setUp(invoker),
      );
      expect(result).toMatchObject({ content, isError });
      expect(invoker).toHaveBeenCalledWith('notes', 'find', [
        { q: 'x' },
        { activeKnowledgeSources: [{ extensionId: 'notes', id: 'k' }] },
      ]);
    });

    it('reports a missing invoker, a thrown error, a timeout and cancellation', async () => {
      await expect(dispatchToolCall(call('1', 'notes_find'), {}, setUp(null))).resolves.toMatchObject({
        content: 'The Notes tool is not available right now.',
      });
      await expect(
        dispatchToolCall(
          call('1', 'notes_find'),
          {},
          setUp(() => Promise.reject(new Error('boom'))),
        ),
      ).resolves.toMatchObject({ content: 'The Notes tool ran into an error: boom', isError: true });

      vi.useFakeTimers();
      try {
        const slow = dispatchToolCall(
          call('1', 'notes_find'),
          {},
          setUp(() => new Promise(() => undefined)),
        );
        await vi.advanceTimersByTimeAsync(60_000);
        await expect(slow).resolves.toMatchObject({ content: 'The Notes tool took too long to respond.' });
      } finally {
        vi.useRealTimers();
      }

      const controller = new AbortController();
      const cancelled = dispatchToolCall(
        call('1', 'notes_find'),
        { signal: controller.signal },
        setUp(() => new Promise(() => undefined)),
      );
      controller.abort();
      await expect(cancelled).resolves.toMatchObject({
        content: 'The tool call was cancelled.',
        isError: true,
      });
    });
  });
});

describe('runToolCalls', () => {
  // Executors the test finishes by hand, recording when each one started.
  function manualExecutors() {
    const started: string[] = [];
    const pending = new Map<string, ReturnType<typeof deferred<ToolCallResult>>>();
    const execute = (c: ToolCall) => {
      started.push(c.id);
      const d = deferred<ToolCallResult>();
      pending.set(c.id, d);
      return d.promise;
    };
    const finish = async (id: string) => {
      pending.get(id)?.resolve(done(call(id, '')));
      await settle(10);
    };
    return { started, pending, execute, finish };
  }

  it('runs consecutive read-only calls together and every other call alone, in order', async () => {
    const calls = [call('r1', 'read_file'), call('r2', 'read_file'), call('s', 'shell'), call('g', 'grep')];
    const { started, execute, finish } = manualExecutors();
    const settled: string[] = [];
    const run = runToolCalls(calls, { context: {}, execute, onSettled: (o) => void settled.push(o.call.id) });
    await settle(10);
    expect(started).toEqual(['r1', 'r2']);
    await finish('r2');
    expect(settled).toEqual([]); // results settle in call order
    await finish('r1');
    expect(settled).toEqual(['r1', 'r2']);
    expect(started).toEqual(['r1', 'r2', 's']);
    await finish('s');
    expect(started).toEqual(['r1', 'r2', 's', 'g']);
    await finish('g');
    const outcomes = await run;
    expect(outcomes.map((o) => [o.call.id, o.status])).toEqual([
      ['r1', 'completed'],
      ['r2', 'completed'],
      ['s', 'completed'],
      ['g', 'completed'],
    ]);
  });

  it('serialises write calls even when they follow each other', async () => {
    const { started, execute, finish } = manualExecutors();
    const run = runToolCalls([call('w1', 'write_file'), call('w2', 'edit_file')], { context: {}, execute });
    await settle(10);
    expect(started).toEqual(['w1']);
    await finish('w1');
    expect(started).toEqual(['w1', 'w2']);
    await finish('w2');
    await run;
  });

  it('checks the calls of a read-only run one at a time before running them together', async () => {
    const events: string[] = [];
    const check = async (c: ToolCall) => {
      events.push(`check ${c.id}`);
      await settle();
      return c.id === 'r2'
        ? { toolCallId: c.id, content: 'Permission denied by user', isError: true }
        : undefined;
    };
    const execute = async (c: ToolCall) => {
      events.push(`run ${c.id}`);
      return done(c);
    };
    const outcomes = await runToolCalls([call('r1', 'grep'), call('r2', 'glob'), call('r3', 'read_file')], {
      context: {},
      check,
      execute,
    });
    expect(events).toEqual(['check r1', 'check r2', 'check r3', 'run r1', 'run r3']);
    expect(outcomes.map((o) => (o.status === 'completed' ? o.result.content : o.status))).toEqual([
      'ran r1',
      'Permission denied by user',
      'ran r3',
    ]);
  });

  it('stops pending calls on cancellation and marks them stopped', async () => {
    const controller = new AbortController();
    const { started, pending, execute } = manualExecutors();
    const run = runToolCalls(
      [call('r1', 'read_file'), call('r2', 'read_file'), call('s', 'shell'), call('w', 'write_file')],
      {
        context: { signal: controller.signal },
        execute: (c) => {
          const promise = execute(c);
          controller.signal.addEventListener('abort', () => pending.get(c.id)?.reject(abortError()));
          return promise;
        },
      },
    );
    await settle(10);
    pending.get('r1')?.resolve(done(call('r1', '')));
    await settle(10);
    controller.abort();
    const outcomes = await run;
    expect(started).toEqual(['r1', 'r2']);
    expect(outcomes.map((o) => [o.call.id, o.status])).toEqual([
      ['r1', 'completed'],
      ['r2', 'stopped'],
      ['s', 'stopped'],
      ['w', 'stopped'],
    ]);
  });

  it('turns a throwing executor or check into an error result and goes on', async () => {
    const outcomes = await runToolCalls([call('a', 'shell'), call('b', 'shell'), call('c', 'shell')], {
      context: {},
      check: async (c) => {
        if (c.id === 'b') throw new Error('no answer');
        return undefined;
      },
      execute: async (c) => {
        if (c.id === 'a') throw new Error('crashed');
        return done(c);
      },
    });
    const results = outcomes.map((o: ToolCallOutcome) => (o.status === 'completed' ? o.result : null));
    expect(results).toEqual([
      {
        toolCallId: 'a',
        content: 'Tool execution stopped before returning a result. crashed',
        isError: true,
      },
      {
        toolCallId: 'b',
        content: 'Tool execution stopped before returning a result. no answer',
        isError: true,
      },
      done(call('c', '')),
    ]);
  });

  it('dispatches through the registry by default', async () => {
    const outcomes = await runToolCalls([call('1', 'no_such_tool')], { context: {} });
    expect(outcomes).toEqual([
      {
        call: call('1', 'no_such_tool'),
        status: 'completed',
        result: { toolCallId: '1', content: 'Unknown tool: no_such_tool', isError: true },
      },
    ]);
  });

  it('asks for permission except for pre-approved names', async () => {
    const asked: string[] = [];
    const check = permissionCheck(
      async (c) => {
        asked.push(c.name);
        return c.name === 'shell' ? 'deny' : 'allow';
      },
      new Set(['living_wiki_search']),
    );
    expect(await check(call('1', 'living_wiki_search'))).toBeUndefined();
    expect(await check(call('2', 'grep'))).toBeUndefined();
    expect(await check(call('3', 'shell'))).toEqual({
      toolCallId: '3',
      content: 'Permission denied by user',
      isError: true,
    });
    expect(asked).toEqual(['grep', 'shell']);
  });
});
