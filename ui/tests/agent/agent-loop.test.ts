import { describe, expect, it } from 'vitest';
import {
  ACKNOWLEDGEMENT_RETRY_TEXT,
  CUT_OFF_TEXT,
  CONTINUE_TEXT,
  CONTINUE_WITH_TOOL_TEXT,
  INVALID_TOOL_CALL_TEXT,
  LOCAL_MODEL_TOO_SMALL_TEXT,
  REPEAT_TEXT,
  STEP_LIMIT_TEXT,
} from '../../src/agent/loop/texts';
import { waitWithSignal } from '../../src/agent/loop/cancellation';
import { ARGUMENTS_TOO_DEEP_MESSAGE } from '../../src/models/adapters/stream-limits';
import type { ModelMessage, ProviderEvent } from '../../src/models/adapters/types';
import { BackendCommandProbe } from '../../src/tools/backend-commands';
import { abortError } from '../../src/tools/errors';
import { ExtensionToolRegistry } from '../../src/tools/extension-tools';
import { runSearchTools } from '../../src/tools/search-tools';
import { ToolRegistry, type ToolExecutor } from '../../src/tools/tool-registry';
import { done, hangAfter, text, toolCall, usage } from '../support/scripted-adapter';
import { displayedAnswer, eventTypes, ok, runLoop } from './loop-harness';

const lastMessage = (messages: ModelMessage[] | undefined) => messages?.[messages.length - 1];

describe('a tool-call round', () => {
  it('runs a call with the secret it carries while its events show the secret hidden', async () => {
    const received: unknown[] = [];
    const input = { path: 'a.txt', api_key: 'sk-live-1', custom_models: [{ token: 't-2' }] };
    const run = await runLoop({
      responses: [
        [...toolCall('c1', 'read_file', input), done('tool_use')],
        [text('Saved.'), done('end_turn')],
      ],
      executors: {
        read_file: async (call) => {
          received.push(call.input);
          return { toolCallId: call.id, content: 'ok', isError: false };
        },
      },
    });
    expect(run.error).toBeUndefined();
    expect(received).toEqual([input]);
    const shown = { path: 'a.txt', api_key: '[hidden]', custom_models: [{ token: '[hidden]' }] };
    expect(run.events.filter((event) => event.type === 'tool_call_start')).toEqual([
      { type: 'tool_call_start', toolCall: { id: 'c1', name: 'read_file', input: shown } },
    ]);
    expect(run.events.filter((event) => event.type === 'tool_call_input')).toEqual([
      { type: 'tool_call_input', toolCallId: 'c1', input: shown },
    ]);
  });

  it('runs the call, sends its result back and ends with the answer', async () => {
    const run = await runLoop({
      responses: [
        [
          text('Let me look.'),
          ...toolCall('c1', 'read_file', { path: 'a.txt' }),
          done('tool_use', usage(100, 10)),
        ],
        [text('It says hi.'), done('end_turn', usage(150, 5))],
      ],
      executors: { read_file: ok('hi') },
    });
    expect(run.error).toBeUndefined();
    expect(run.result?.messages).toEqual([
      { role: 'user', content: 'Please help.' },
      {
        role: 'assistant',
        content: [
          { type: 'text', text: 'Let me look.' },
          { type: 'tool_use', id: 'c1', name: 'read_file', input: { path: 'a.txt' } },
        ],
      },
      {
        role: 'user',
        content: [{ type: 'tool_result', tool_use_id: 'c1', content: 'hi', is_error: false }],
      },
      { role: 'assistant', content: 'It says hi.' },
    ]);
    expect(run.result?.usage).toEqual({ inputTokens: 250, outputTokens: 15 });
    expect(eventTypes(run)).toEqual([
      'awaiting_model',
      'text_delta',
      'tool_call_start',
      'tool_call_input',
      'usage',
      'permission_request',
      'tool_executing',
      'tool_result',
      'awaiting_model',
      'text_delta',
      'usage',
      'turn_complete',
    ]);
    const second = run.adapter.requests[1]!;
    expect(lastMessage(second.messages)).toEqual(run.result?.messages[2]);
    expect(second.tools?.map((tool) => tool.name)).toContain('read_file');
    expect(second.systemPrompt).toBe(run.adapter.requests[0]!.systemPrompt);
    expect(
      run.tracked.map((request) => [request.start.task, request.start.attempt, request.outcome]),
    ).toEqual([
      ['chat_turn', 1, 'completed'],
      ['chat_turn', 1, 'completed'],
    ]);
  });

  it('turns a throwing executor into an error result and goes on', async () => {
    const run = await runLoop({
      responses: [
        [...toolCall('c1', 'shell', { command: 'ls' }), done('tool_use')],
        [text('Sorry.'), done()],
      ],
      executors: {
        shell: async () => {
          throw new Error('disk on fire');
        },
      },
    });
    expect(run.result?.messages[2]).toEqual({
      role: 'user',
      content: [
        {
          type: 'tool_result',
          tool_use_id: 'c1',
          content: 'Tool execution error: disk on fire',
          is_error: true,
        },
      ],
    });
    expect(displayedAnswer(run.events)).toBe('Sorry.');
  });

  it('offers the tools search_tools found from the next step to the end of the turn only, and runs them in a later turn too', async () => {
    const searchable = new ToolRegistry();
    searchable.register({ name: 'read_file', execute: ok('unused') });
    const searchTools: ToolExecutor = (call, context) =>
      runSearchTools(call, context, {
        registry: searchable,
        extensions: new ExtensionToolRegistry(),
        probe: new BackendCommandProbe(),
      });
    const executors = { search_tools: searchTools, read_file: ok('1\tadd() {') };
    const offered = (run: { adapter: { requests: { tools?: { name: string }[] }[] } }) =>
      run.adapter.requests.map((request) => request.tools?.map((tool) => tool.name) ?? []);

    const first = await runLoop({
      request: { initialLoadedToolNames: [] },
      executors,
      responses: [
        [...toolCall('c1', 'search_tools', { query: 'read file' }), done('tool_use')],
        [...toolCall('c2', 'read_file', { path: 'lib.sh' }), done('tool_use')],
        [text('Read it.'), done()],
      ],
    });
    const [before, afterSearch, afterRead] = offered(first);
    expect(before).not.toContain('read_file');
    expect(afterSearch).toEqual([...before!, 'read_file']);
    expect(afterRead).toEqual(afterSearch);
    const results = first.result?.messages.flatMap((message) =>
      Array.isArray(message.content)
        ? message.content.flatMap((block) => (block.type === 'tool_result' ? [block] : []))
        : [],
    );
    expect(results?.[0]?.content).toContain('- read_file (built-in)');
    expect(results?.[0]?.content).toContain('[available next turn]');
    expect(results?.[1]).toMatchObject({ tool_use_id: 'c2', content: '1\tadd() {', is_error: false });

    const next = await runLoop({
      request: { initialLoadedToolNames: [] },
      executors,
      messages: [...first.result!.messages, { role: 'user', content: 'And the tests?' }],
      responses: [
        [...toolCall('c3', 'read_file', { path: 'lib.sh' }), done('tool_use')],
        [text('Read it again.'), done()],
      ],
    });
    expect(offered(next)).toEqual([before, before]);
    expect(next.result?.messages.at(-2)?.content).toEqual([
      { type: 'tool_result', tool_use_id: 'c3', content: '1\tadd() {', is_error: false },
    ]);
  });
});

describe('provider errors', () => {
  const permanent = 'Anthropic API error 401: invalid api key';
  const transient = 'OpenAI API error 503: service unavailable';
  const keyRefused =
    'The provider did not accept the API key. Check the key in Settings → Providers, then send the message again.';
  const unavailable = 'The provider had a problem answering (status 503). Try again in a moment.';

  it.each([
    [
      'after streamed text',
      [text('Partial'), { type: 'error', message: permanent }],
      `Partial\n\n**Error:** ${keyRefused}`,
      permanent,
    ],
    ['before any output', [{ type: 'error', message: permanent }], `**Error:** ${keyRefused}`, permanent],
    [
      'after the first token, when transient',
      [text('Hel'), { type: 'error', message: transient }],
      `Hel\n\n**Error:** ${unavailable}`,
      transient,
    ],
  ] as [string, ProviderEvent[], string, string][])(
    'an error event %s shows in the answer in plain words, its detail kept by the tracker',
    async (_, events, answer, detail) => {
      const run = await runLoop({ responses: [events] });
      expect(displayedAnswer(run.events)).toBe(answer);
      expect(lastMessage(run.result?.messages)).toEqual({ role: 'assistant', content: answer });
      expect(run.waits).toEqual([]);
      expect(eventTypes(run).at(-1)).toBe('turn_complete');
      expect(run.tracked[0]?.outcome).toBe('failed');
      expect(run.tracked[0]?.error).toBe(detail);
    },
  );

  it.each([
    [1, [300]],
    [4, [300, 600, 1200, 2400]],
  ])('retries %i transient failures before output with backoff', async (failures, waits) => {
    const failing: ProviderEvent[] = [{ type: 'error', message: transient }];
    const run = await runLoop({
      responses: [...Array.from({ length: failures }, () => failing), [text('Fine now.'), done()]],
    });
    expect(run.waits).toEqual(waits);
    expect(displayedAnswer(run.events)).toBe('Fine now.');
    expect(run.adapter.requests).toHaveLength(failures + 1);
  });

  it('reports a transient failure after the fifth attempt', async () => {
    const failing: ProviderEvent[] = [{ type: 'error', message: transient }];
    const run = await runLoop({ responses: Array.from({ length: 5 }, () => failing) });
    expect(run.waits).toEqual([300, 600, 1200, 2400]);
    expect(displayedAnswer(run.events)).toBe(`**Error:** ${unavailable}`);
  });

  it('retries a thrown transient failure and rejects with a thrown permanent one', async () => {
    const retried = await runLoop({
      responses: [
        () => {
          throw new Error('fetch failed: connection refused');
        },
        [text('Back.'), done()],
      ],
    });
    expect(displayedAnswer(retried.events)).toBe('Back.');
    const rejected = await runLoop({
      responses: [
        () => {
          throw new Error(permanent);
        },
      ],
    });
    expect((rejected.error as Error).message).toBe(permanent);
    expect(eventTypes(rejected)).not.toContain('turn_complete');
  });

  it('asks again with a corrective message after a malformed first tool call', async () => {
    const malformed: ProviderEvent[] = [
      { type: 'tool_use_start', id: 'bad', name: 'grep' },
      { type: 'tool_use_delta', id: 'bad', delta: '{"pattern":' },
      { type: 'tool_use_end', id: 'bad', input: {} },
      done('tool_use'),
    ];
    const run = await runLoop({ responses: [malformed, [text('Answer without tools.'), done()]] });
    expect(run.waits).toEqual([300]);
    const retry = run.adapter.requests[1]!;
    expect(retry.messages).toHaveLength(2);
    expect(lastMessage(retry.messages)?.content).toContain('Retry now with at most one tool call.');
    expect(lastMessage(retry.messages)?.content).toContain(
      'Provider error: The model returned malformed tool call arguments',
    );
    expect(run.result?.messages).toHaveLength(2);
    expect(displayedAnswer(run.events)).toBe('Answer without tools.');
  });

  it('stops with the invalid-tool-call text when the malformed call follows text', async () => {
    const run = await runLoop({
      responses: [
        [
          text('I will search.'),
          { type: 'error', message: 'malformed_tool_call: bad JSON' },
          done('tool_use'),
        ],
      ],
    });
    expect(run.adapter.requests).toHaveLength(1);
    expect(displayedAnswer(run.events)).toBe(
      `I will search.\n\n**Error:** ${INVALID_TOOL_CALL_TEXT}`,
    );
  });
});

describe('tool call arguments nested too deep', () => {
  it('end the turn with their error, unparsed, unrun and not asked again', async () => {
    const depth = 100_000;
    let ran = false;
    const run = await runLoop({
      responses: [
        [
          text('Reading.'),
          { type: 'tool_use_start', id: 'deep', name: 'read_file' },
          { type: 'tool_use_delta', id: 'deep', delta: '{"a":'.repeat(depth) },
          { type: 'tool_use_delta', id: 'deep', delta: `1${'}'.repeat(depth)}` },
          { type: 'tool_use_end', id: 'deep', input: {} },
          done('tool_use'),
        ],
      ],
      executors: {
        read_file: async (call) => {
          ran = true;
          return { toolCallId: call.id, content: '', isError: false };
        },
      },
    });
    expect(run.adapter.requests).toHaveLength(1);
    expect(ran).toBe(false);
    expect(displayedAnswer(run.events)).toBe(`Reading.\n\n**Error:** ${ARGUMENTS_TOO_DEEP_MESSAGE}`);
    expect(eventTypes(run).at(-1)).toBe('turn_complete');
    expect(run.tracked[0]?.outcome).toBe('failed');
  });
});

describe('cancellation', () => {
  it('rejects with an abort error when it interrupts a stream', async () => {
    const controller = new AbortController();
    const run = await runLoop({
      controller,
      responses: [hangAfter([text('Hal')], () => controller.abort())],
    });
    expect((run.error as Error).name).toBe('AbortError');
    expect(eventTypes(run)).toEqual(['awaiting_model', 'text_delta']);
    expect(run.tracked[0]?.outcome).toBe('aborted');
  });

  it('rejects when it interrupts a backoff wait', async () => {
    const controller = new AbortController();
    const run = await runLoop({
      controller,
      responses: [[{ type: 'error', message: 'rate limit reached' }]],
      services: {
        wait: (ms, signal) => {
          controller.abort();
          return waitWithSignal(ms, signal);
        },
      },
    });
    expect((run.error as Error).message).toBe('The operation was aborted');
  });

  it('returns what it has when a running tool is cancelled, and sends nothing more', async () => {
    const controller = new AbortController();
    const shell: ToolExecutor = (_, context) =>
      new Promise((_, reject) => {
        context.signal?.addEventListener('abort', () => reject(abortError()), { once: true });
        controller.abort();
      });
    const run = await runLoop({
      controller,
      responses: [[...toolCall('c1', 'shell', { command: 'sleep 100' }), done('tool_use')]],
      executors: { shell },
    });
    expect(run.error).toBeUndefined();
    expect(run.adapter.requests).toHaveLength(1);
    expect(eventTypes(run).slice(-2)).toEqual(['permission_request', 'tool_executing']);
    expect(lastMessage(run.result?.messages)?.role).toBe('assistant');
  });
});

describe('running the calls of a step', () => {
  it('runs consecutive read-only calls together and every other call alone, in order', async () => {
    const order: string[] = [];
    const logged: ToolExecutor = async (call) => {
      order.push(`start ${call.id}`);
      await new Promise((resolve) => setTimeout(resolve, 0));
      order.push(`end ${call.id}`);
      return { toolCallId: call.id, content: `done ${call.id}`, isError: false };
    };
    const run = await runLoop({
      responses: [
        [
          ...toolCall('r1', 'read_file', { path: 'a' }),
          ...toolCall('r2', 'read_file', { path: 'b' }),
          ...toolCall('s1', 'shell', { command: 'make' }),
          ...toolCall('g1', 'grep', { pattern: 'x' }),
          done('tool_use'),
        ],
        [text('Done.'), done()],
      ],
      executors: { read_file: logged, shell: logged, grep: logged },
    });
    expect(order).toEqual([
      'start r1',
      'start r2',
      'end r1',
      'end r2',
      'start s1',
      'end s1',
      'start g1',
      'end g1',
    ]);
    const results = run.result?.messages[2]?.content as { tool_use_id: string }[];
    expect(results.map((block) => block.tool_use_id)).toEqual(['r1', 'r2', 's1', 'g1']);
  });

  it('lets a denied call inside a read-only run leave the others running', async () => {
    const run = await runLoop({
      responses: [
        [
          ...toolCall('r1', 'read_file', { path: 'a' }),
          ...toolCall('r2', 'read_file', { path: 'secret' }),
          ...toolCall('r3', 'grep', { pattern: 'x' }),
          done('tool_use'),
        ],
        [text('Done.'), done()],
      ],
      executors: { read_file: ok('file'), grep: ok('match') },
      permission: async (call) => (call.id === 'r2' ? 'deny' : 'allow'),
    });
    expect(run.result?.messages[2]?.content).toEqual([
      { type: 'tool_result', tool_use_id: 'r1', content: 'file', is_error: false },
      {
        type: 'tool_result',
        tool_use_id: 'r2',
        content: 'Permission denied by user',
        is_error: true,
      },
      { type: 'tool_result', tool_use_id: 'r3', content: 'match', is_error: false },
    ]);
  });

  it('runs a call of an available tool the step did not offer, and fails one the turn cannot run at once', async () => {
    const ran: string[] = [];
    const record =
      (name: string): ToolExecutor =>
      async (call) => {
        ran.push(name);
        return { toolCallId: call.id, content: name, isError: false };
      };
    const ruleCalls: string[] = [];
    const run = await runLoop({
      responses: [
        [
          ...toolCall('u1', 'made_up_tool', { x: 1 }),
          ...toolCall('u2', 'history_search', { query: 'q' }),
          ...toolCall('u3', 'computer_use', { action: 'screenshot' }),
          ...toolCall('u4', 'read_file', { path: 'a' }),
          ...toolCall('u5', 'pdf_parse', { path: 'a.pdf' }),
          done('tool_use'),
        ],
        [text('Done.'), done()],
      ],
      executors: { history_search: record('history_search'), read_file: record('read_file') },
      // Registered, but the backend lacks its command: not installed.
      registrations: [
        { name: 'pdf_parse', backendCommands: ['pdf_parse'], execute: record('pdf_parse') },
      ],
      services: {
        rules: {
          evaluate: async (input) => {
            ruleCalls.push(`${input.event}:${input.toolCall.name}`);
            return { matchedRules: [], resultNotes: [], followUps: [], commands: [], block: null };
          },
          shellMustReportChangedFiles: async () => false,
        },
      },
    });
    expect(run.adapter.requests[0]?.tools?.map((tool) => tool.name)).not.toContain(
      'history_search',
    );
    expect(run.result?.messages[2]?.content).toEqual([
      { type: 'tool_result', tool_use_id: 'u1', content: 'Unknown tool: made_up_tool', is_error: true },
      { type: 'tool_result', tool_use_id: 'u2', content: 'history_search', is_error: false },
      {
        type: 'tool_result',
        tool_use_id: 'u3',
        content: 'Computer Use is off for this chat or agent.',
        is_error: true,
      },
      { type: 'tool_result', tool_use_id: 'u4', content: 'read_file', is_error: false },
      { type: 'tool_result', tool_use_id: 'u5', content: 'Unknown tool: pdf_parse', is_error: true },
    ]);
    expect(run.permissionAsks.map((call) => call.id)).toEqual(['u2', 'u4']);
    expect(
      run.events.flatMap((event) =>
        event.type === 'permission_request' ? [event.toolCall.id] : [],
      ),
    ).toEqual(['u2', 'u4']);
    expect(ran).toEqual(['history_search', 'read_file']);
    expect(ruleCalls).toEqual([
      'pre_tool_use:history_search',
      'post_tool_use:history_search',
      'pre_tool_use:read_file',
      'post_tool_use:read_file',
    ]);
  });

  it('stops before the fifth identical call set, whatever the key order', async () => {
    let runs = 0;
    const inputs = [
      { a: 1, b: 2 },
      { b: 2, a: 1 },
      { a: 1, b: 2 },
      { b: 2, a: 1 },
      { a: 1, b: 2 },
    ];
    const run = await runLoop({
      responses: inputs.map((input, index) => [
        ...toolCall(`c${index}`, 'grep', input),
        done('tool_use'),
      ]),
      executors: {
        grep: async (call) => {
          runs++;
          return { toolCallId: call.id, content: 'same', isError: false };
        },
      },
    });
    expect(runs).toBe(4);
    expect(lastMessage(run.result?.messages)).toEqual({ role: 'assistant', content: REPEAT_TEXT });
    expect(eventTypes(run).slice(-2)).toEqual(['error', 'turn_complete']);
  });

  it('answers the clarification tool without a permission check', async () => {
    const questions = {
      title: 'Which one?',
      questions: [
        {
          id: 'pick',
          type: 'single_choice',
          title: 'Pick a colour',
          options: [
            { id: 'red', label: 'Red' },
            { id: 'blue', label: 'Blue' },
          ],
        },
      ],
    };
    const run = await runLoop({
      responses: [
        [...toolCall('q1', 'request_clarification', questions), done('tool_use')],
        [text('Blue it is.'), done()],
      ],
      request: {
        requestClarification: async (request) => ({
          requestId: request.id,
          answers: [{ questionId: 'pick', selectedOptionIds: ['blue'] }],
        }),
      },
      services: {
        rules: {
          evaluate: async () => ({
            matchedRules: [],
            resultNotes: [],
            followUps: [],
            commands: [],
            block: { ruleId: 'r', ruleName: 'Block all', message: 'no' },
          }),
          shellMustReportChangedFiles: async () => false,
        },
      },
    });
    expect(run.permissionAsks).toEqual([]);
    const [result] = run.result?.messages[2]?.content as { content: string; is_error: boolean }[];
    expect(result?.is_error).toBe(false);
    expect(JSON.parse(result!.content)).toMatchObject({
      answers: [{ questionId: 'pick', selectedOptionIds: ['blue'] }],
    });
    expect(eventTypes(run)).toContain('clarification_resolved');
  });

  it('stops a call blocked by a rule and reports the rule activity to the model', async () => {
    const run = await runLoop({
      responses: [
        [...toolCall('s1', 'shell', { command: 'git push' }), done('tool_use')],
        [text('Blocked.'), done()],
      ],
      executors: { shell: ok('pushed') },
      services: {
        rules: {
          evaluate: async ({ event, toolCall: call }) => ({
            matchedRules: [],
            resultNotes: [],
            followUps: [],
            commands: [],
            block:
              event === 'pre_tool_use' && call.name === 'shell'
                ? { ruleId: 'r1', ruleName: 'No pushes', message: 'Ask me before pushing changes.' }
                : null,
          }),
          shellMustReportChangedFiles: async () => false,
        },
      },
    });
    expect(run.permissionAsks).toEqual([]);
    expect(run.result?.messages[2]?.content).toEqual([
      {
        type: 'tool_result',
        tool_use_id: 's1',
        content: "Stopped by rule 'No pushes': Ask me before pushing changes.",
        is_error: true,
      },
      {
        type: 'text',
        text: 'Rule activity for this turn:\n- No pushes: Stopped action (Before an action runs; Stop an action)',
      },
    ]);
  });

  it('sends raw tool output when tool outputs are not protected', async () => {
    let redactions = 0;
    const run = await runLoop({
      responses: [
        [...toolCall('r1', 'read_file', { path: 'notes' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { read_file: ok('KEY=secret') },
      services: {
        redactToolOutput: async (value) => {
          redactions++;
          return value;
        },
      },
    });
    expect(redactions).toBe(0);
    expect(run.adapter.requests[1]?.messages[2]?.content).toEqual([
      { type: 'tool_result', tool_use_id: 'r1', content: 'KEY=secret', is_error: false },
    ]);
  });

  it('sends redacted tool output to the model when tool outputs are protected', async () => {
    const run = await runLoop({
      responses: [
        [...toolCall('r1', 'read_file', { path: '.env' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { read_file: ok('KEY=secret') },
      request: { dataProtectionToolOutputsEnabled: true },
      services: { redactToolOutput: async (value) => value.replace('secret', '[REDACTED]') },
    });
    expect(run.adapter.requests[1]?.messages[2]?.content).toEqual([
      { type: 'tool_result', tool_use_id: 'r1', content: 'KEY=[REDACTED]', is_error: false },
    ]);
    expect(run.events.find((event) => event.type === 'tool_result')).toMatchObject({
      result: 'KEY=secret',
    });
  });

  it('withholds protected tool output from the model when the turn has no redactor', async () => {
    const run = await runLoop({
      responses: [
        [...toolCall('r1', 'read_file', { path: '.env' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { read_file: ok('KEY=secret') },
      request: { dataProtectionToolOutputsEnabled: true },
    });
    expect(run.adapter.requests[1]?.messages[2]?.content).toEqual([
      {
        type: 'tool_result',
        tool_use_id: 'r1',
        content:
          'Data Protection could not check this tool output. The raw result was not sent back to the model.',
        is_error: true,
      },
    ]);
  });
});

describe('turn endings and nudges', () => {
  it('continues a cut-off answer four times, then accepts it', async () => {
    const cut: ProviderEvent[] = [text('part'), done('max_tokens')];
    const run = await runLoop({ responses: Array.from({ length: 5 }, () => cut) });
    const messages = run.result!.messages;
    expect(messages.filter((message) => message.content === CONTINUE_TEXT)).toHaveLength(4);
    expect(lastMessage(messages)).toEqual({ role: 'assistant', content: 'part' });
    expect(eventTypes(run).at(-1)).toBe('turn_complete');
  });

  it('ends with the placeholder error when the last cut-off answer holds tool calls', async () => {
    const cut: ProviderEvent[] = [...toolCall('c', 'grep', { pattern: 'x' }), done('length')];
    const run = await runLoop({
      responses: Array.from({ length: 5 }, () => cut),
      executors: { grep: ok('x') },
    });
    expect(displayedAnswer(run.events)).toBe(`**Error:** ${CUT_OFF_TEXT}`);
    expect(run.permissionAsks).toEqual([]);
    const messages = run.result!.messages;
    expect(messages.filter((message) => message.content === CUT_OFF_TEXT)).toHaveLength(4);
    expect(messages.filter((message) => message.content === CONTINUE_WITH_TOOL_TEXT)).toHaveLength(
      4,
    );
  });

  it('sends no task-list reminder after a step that updated the task list', async () => {
    const run = await runLoop({
      responses: [
        [...toolCall('t1', 'todo_write', { todos: [] }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { todo_write: ok('saved') },
      request: {
        sessionTasks: [{ id: 't', title: 'Search', status: 'in_progress', detail: null }],
      },
    });
    expect(run.adapter.requests[1]!.messages.slice(1)).toEqual([
      {
        role: 'assistant',
        content: [{ type: 'tool_use', id: 't1', name: 'todo_write', input: { todos: [] } }],
      },
      {
        role: 'user',
        content: [{ type: 'tool_result', tool_use_id: 't1', content: 'saved', is_error: false }],
      },
    ]);
  });

  it('withdraws a bare acknowledgement of the task-list reminder and asks again', async () => {
    const run = await runLoop({
      responses: [
        [...toolCall('g1', 'grep', { pattern: 'x' }), done('tool_use')],
        [text('OK.'), done()],
        [text('Here is the result.'), done()],
      ],
      executors: { grep: ok('x') },
      request: {
        sessionTasks: [{ id: 't', title: 'Search', status: 'in_progress', detail: null }],
      },
    });
    const toolMessage = run.adapter.requests[1]!.messages[2]!.content as {
      type: string;
      text?: string;
    }[];
    expect(toolMessage.at(-1)?.text).toContain('Internal task-list instruction');
    expect(run.events).toContainEqual({ type: 'text_retract', chars: 3 });
    expect(lastMessage(run.adapter.requests[2]!.messages)?.content).toContain(
      'only acknowledged internal task-list guidance',
    );
    expect(displayedAnswer(run.events)).toBe('Here is the result.');
  });

  it('keeps a bare acknowledgement when no task-list reminder preceded it', async () => {
    const run = await runLoop({
      responses: [
        [text('OK.'), done()],
        [text('Never asked.'), done()],
      ],
      request: {
        sessionTasks: [{ id: 't', title: 'Search', status: 'in_progress', detail: null }],
      },
    });
    expect(run.adapter.requests).toHaveLength(1);
    expect(displayedAnswer(run.events)).toBe('OK.');
  });

  it('withdraws at most two acknowledgements in a turn, then keeps the third', async () => {
    const grep = (id: string): ProviderEvent[] => [
      ...toolCall(id, 'grep', { pattern: id }),
      done('tool_use'),
    ];
    const run = await runLoop({
      responses: [
        grep('g1'),
        [text('OK.'), done()],
        grep('g2'),
        [text('Understood!'), done()],
        grep('g3'),
        [text('Got it.'), done()],
        [text('Never asked.'), done()],
      ],
      executors: { grep: ok('x') },
      request: {
        sessionTasks: [{ id: 't', title: 'Search', status: 'in_progress', detail: null }],
      },
    });
    const retries = run.result!.messages.filter(
      (message) => message.content === ACKNOWLEDGEMENT_RETRY_TEXT,
    );
    expect(retries).toHaveLength(2);
    expect(run.events.filter((event) => event.type === 'text_retract')).toEqual([
      { type: 'text_retract', chars: 3 },
      { type: 'text_retract', chars: 11 },
    ]);
    expect(run.adapter.requests).toHaveLength(6);
    expect(lastMessage(run.result?.messages)).toEqual({ role: 'assistant', content: 'Got it.' });
    expect(displayedAnswer(run.events)).toBe('Got it.');
  });

  it('insists twice on history_fetch after a history search with hits', async () => {
    const search: ToolExecutor = async (call) => ({
      toolCallId: call.id,
      content: 'Found 2 chat history results',
      isError: false,
      metadata: { historySearch: { query: 'budget', resultCount: 2 } },
    });
    const run = await runLoop({
      responses: [
        [...toolCall('h1', 'history_search', { query: 'budget' }), done('tool_use')],
        [text('From snippets.'), done()],
        [text('Still snippets.'), done()],
        [text('Final.'), done()],
      ],
      executors: { history_search: search },
      request: { initialLoadedToolNames: ['history_search'] },
    });
    const nudges = run.result!.messages.filter(
      (message) =>
        typeof message.content === 'string' && message.content.endsWith('History query: budget'),
    );
    expect(nudges).toHaveLength(2);
    expect(displayedAnswer(run.events)).toBe('Final.');
  });

  it('answers a context overflow with an aggressive second pass, then the local-model text', async () => {
    const promptBudget = {
      contextWindowTokens: 131_072,
      reservedOutputTokens: 4_096,
      promptBudgetTokens: 100_000,
      compactAtTokens: 80_000,
      compactToTokens: 40_000,
    };
    const overflow: ProviderEvent[] = [{ type: 'error', message: 'context length exceeded' }];
    const recovered = await runLoop({
      responses: [overflow, [text('Fine.'), done()]],
      request: { promptBudget },
    });
    expect(recovered.tracked.map((request) => request.start.attempt)).toEqual([1, 2]);
    expect(displayedAnswer(recovered.events)).toBe('Fine.');
    const failed = await runLoop({ responses: [overflow, overflow], request: { promptBudget } });
    expect(failed.adapter.requests).toHaveLength(2);
    expect(displayedAnswer(failed.events)).toBe(`**Error:** ${LOCAL_MODEL_TOO_SMALL_TEXT}`);
    expect(eventTypes(failed).at(-1)).toBe('turn_complete');
  });

  it('sends no request when the system prompt and tools alone exceed the budget', async () => {
    const run = await runLoop({
      responses: [],
      request: {
        promptBudget: {
          contextWindowTokens: 2048,
          reservedOutputTokens: 1024,
          promptBudgetTokens: 600,
          compactAtTokens: 400,
          compactToTokens: 300,
        },
      },
    });
    expect(run.adapter.requests).toHaveLength(0);
    expect(displayedAnswer(run.events)).toBe(`**Error:** ${LOCAL_MODEL_TOO_SMALL_TEXT}`);
    expect(eventTypes(run)).toEqual(['error', 'turn_complete']);
  });

  it('adds queued steering before the model and after the tools', async () => {
    const queued: Record<string, string[][]> = {
      before_model: [['Use tabs'], []],
      after_tools: [['Also check docs']],
    };
    const run = await runLoop({
      responses: [
        [...toolCall('g1', 'grep', { pattern: 'x' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { grep: ok('x') },
      request: { drainSteering: (phase) => queued[phase]?.shift() ?? [] },
    });
    expect(run.adapter.requests[0]!.messages[1]).toEqual({
      role: 'user',
      content:
        'User guidance for the current run:\n1. Use tabs\n\nApply this guidance now if it is still relevant. If it conflicts with earlier plans, prefer this latest guidance.',
    });
    const afterTools = run.adapter.requests[1]!.messages[3]!.content as {
      type: string;
      text?: string;
    }[];
    expect(afterTools.map((block) => block.type)).toEqual(['tool_result', 'text']);
    expect(afterTools[1]?.text).toContain('1. Also check docs');
  });

  it('drops blank steering texts, and sends no block when nothing else is queued', async () => {
    const queued = [['  ', 'Use tabs'], [' ']];
    const run = await runLoop({
      responses: [
        [...toolCall('g1', 'grep', { pattern: 'x' }), done('tool_use')],
        [text('Done.'), done()],
      ],
      executors: { grep: ok('x') },
      request: { drainSteering: (phase) => (phase === 'before_model' ? (queued.shift() ?? []) : []) },
    });
    expect(run.adapter.requests[0]!.messages[1]?.content).toBe(
      'User guidance for the current run:\n1. Use tabs\n\nApply this guidance now if it is still relevant. If it conflicts with earlier plans, prefer this latest guidance.',
    );
    expect(run.adapter.requests[1]!.messages).toHaveLength(4);
  });
});

describe('the step limit', () => {
  it('pauses after 1000 steps with the step-limit text', async () => {
    let requests = 0;
    const run = await runLoop({
      responses: [],
      executors: { grep: ok('x') },
      request: {
        provider: {
          listModels: async () => [],
          stream: async (request) => {
            requests++;
            for (const event of toolCall(`c${requests}`, 'grep', { pattern: `p${requests}` }))
              request.onEvent(event);
            request.onEvent(done('tool_use'));
          },
        },
      },
    });
    expect(requests).toBe(1000);
    expect(lastMessage(run.result?.messages)).toEqual({
      role: 'assistant',
      content: STEP_LIMIT_TEXT,
    });
    expect(run.events.slice(-2)).toEqual([
      { type: 'text_delta', delta: STEP_LIMIT_TEXT },
      { type: 'turn_complete' },
    ]);
  });
});
