import { describe, expect, it, vi } from 'vitest';
import { compactWithinTurn } from '../../src/agent/context/compact-within-turn';
import { fitMessagesToBudget, fitTarget } from '../../src/agent/context/fit-to-budget';
import { keepHeadAndTail } from '../../src/agent/context/keep-head-and-tail';
import {
  DROPPED_IMAGE_NOTE,
  DROPPED_SCREENSHOT_NOTE,
  FITTED_MESSAGE_NOTE,
  FITTED_TOOL_OUTPUT_NOTE,
  IN_TURN_COMPACTION_NOTE,
  PRUNED_TOOL_OUTPUT_NOTE,
} from '../../src/agent/context/notes';
import { pruneOldToolResults } from '../../src/agent/context/prune-tool-results';
import {
  estimatePromptTokens,
  updateCalibrationFactor,
} from '../../src/agent/context/token-estimate';
import type { ContentBlock, ModelMessage, ModelToolDefinition } from '../../src/models/adapters/types';

const user = (content: string | ContentBlock[]): ModelMessage => ({ role: 'user', content });
const assistant = (content: string | ContentBlock[]): ModelMessage => ({
  role: 'assistant',
  content,
});
const call = (id: string, input: Record<string, unknown> = {}): ContentBlock => ({
  type: 'tool_use',
  id,
  name: 'shell',
  input,
});
const result = (id: string, content: string, isError = false): ContentBlock => ({
  type: 'tool_result',
  tool_use_id: id,
  content,
  is_error: isError,
});
const image: ContentBlock = {
  type: 'image',
  source: { type: 'base64', media_type: 'image/png', data: 'AAAA' },
};

describe('the token estimate', () => {
  it.each([
    ['nothing at all', {}, 1],
    ['a system prompt of four characters', { systemPrompt: 'abcd' }, 25],
    ['a short user message', { messages: [user('hello world')] }, 11],
    ['a tool call', { messages: [assistant([call('c', { a: 1 })])] }, 23],
    ['an image', { messages: [user([image])] }, 1508],
    [
      'a tool result with a screenshot',
      { messages: [user([{ type: 'tool_result', tool_use_id: 'c', content: [image] }])] },
      1526,
    ],
    ['a calibrated message', { messages: [user('hello world')], calibrationFactor: 1.5 }, 17],
    ['an invalid factor', { messages: [user('hello world')], calibrationFactor: -2 }, 11],
  ])('%s counts %i', (_, input, tokens) => {
    expect(estimatePromptTokens({ messages: [], ...input })).toBe(tokens);
  });

  it('counts a tool definition by its name, description and schema, serialised once', () => {
    const tool: ModelToolDefinition = {
      name: 'read_file',
      description: 'Reads one file.',
      input_schema: { type: 'object', properties: { path: { type: 'string' } } },
    };
    const stringify = vi.spyOn(JSON, 'stringify');
    const counts = [1, 2].map(() => estimatePromptTokens({ messages: [], tools: [tool] }));
    const schemaWrites = stringify.mock.calls.filter(([value]) => value === tool.input_schema);
    stringify.mockRestore();
    // 3 + 5 + 19 for the name, description and schema, 24 for the definition.
    expect(counts).toEqual([51, 51]);
    expect(schemaWrites).toHaveLength(1);
  });

  it.each([
    [undefined, 100, 150, 1.5],
    [1, 100, 500, 1.35],
    [1.2, 0, 50, 1.2],
    [1.2, 100, undefined, 1.2],
    [null, 100, 10, 0.5],
    [1.111, 1000, 1000, 1.072],
  ])(
    'calibration from %s with estimate %s and real %s gives %s',
    (previous, estimate, real, factor) => {
      expect(updateCalibrationFactor(previous, estimate, real)).toBe(factor);
    },
  );
});

describe('head-and-tail cuts', () => {
  it.each([
    [200, 50, false],
    [201, 50, true],
    [1000, 300, true],
  ])('a text of %i characters with limit %i is cut: %s', (length, limit, cut) => {
    const text = `${'h'.repeat(length - 1)}t`;
    const kept = keepHeadAndTail(text, limit, 'NOTE');
    if (!cut) {
      expect(kept).toBe(text);
      return;
    }
    const room = Math.max(200, limit) - '\n\nNOTE\n\n'.length;
    const head = Math.ceil(room * 0.58);
    expect(kept).toBe(`${text.slice(0, head)}\n\nNOTE\n\n${text.slice(length - (room - head))}`);
  });
});

describe('pruning old tool results', () => {
  const history = (resultText: string, isError = false): ModelMessage[] => [
    user('q1'),
    assistant([call('t1')]),
    user([result('t1', resultText, isError)]),
    assistant('a1'),
    user('q2'),
    assistant('a2'),
    user(`q3 ${'long '.repeat(2000)}`),
  ];
  const prune = (messages: ModelMessage[], protectedUserTurns?: number) =>
    pruneOldToolResults(messages, { promptBudgetTokens: 10_000, protectedUserTurns });

  it.each([
    [200, 0],
    [201, 1],
  ])('a result of %i characters before the protected turns counts %i prunes', (length, pruned) => {
    expect(prune(history('y'.repeat(length))).prunedCount).toBe(pruned);
  });

  it('keeps the first line and, for errors, the tail with the note', () => {
    const text = `Error: build failed\n${'z'.repeat(400)}END`;
    const { messages } = prune(history(text, true));
    expect(messages[2]?.content).toEqual([
      result(
        't1',
        `Error: build failed\n... ${text.slice(-240)}\n${PRUNED_TOOL_OUTPUT_NOTE}`,
        true,
      ),
    ]);
    expect(prune(messages).prunedCount).toBe(0);
  });

  it('leaves the protected user turns alone', () => {
    const messages = history('y'.repeat(500)).slice(0, 5);
    expect(prune(messages, 2).prunedCount).toBe(0);
    expect(prune([...messages, assistant('a2'), user('q3')], 3).prunedCount).toBe(0);
  });
});

describe('fitting a request', () => {
  it.each([
    [10_000, false, 8688],
    [10_000, true, 7288],
    [500, false, 1],
  ])('a budget of %i (aggressive %s) targets %i', (budget, aggressive, target) => {
    expect(fitTarget(budget, aggressive)).toBe(target);
  });

  it('leaves a request within the target untouched', () => {
    const messages = [user('hi'), assistant('hello'), user('bye')];
    const fitted = fitMessagesToBudget({ messages, promptBudgetTokens: 10_000 });
    expect(fitted).toMatchObject({
      messages,
      fits: true,
      omittedMessageCount: 0,
      truncatedToolResultCount: 0,
    });
  });

  it('drops old messages without separating a result from its call', () => {
    const messages = [
      user(`q1 ${'old '.repeat(20_000)}`),
      assistant([call('t1')]),
      user([result('t1', 'ok')]),
      assistant('a1'),
      user('q2'),
    ];
    const fitted = fitMessagesToBudget({ messages, promptBudgetTokens: 10_000 });
    expect(fitted.omittedMessageCount).toBe(1);
    expect(fitted.messages[0]).toEqual(assistant([call('t1')]));
    expect(fitted.fits).toBe(true);
  });

  it('cuts tool results step by step until the request fits', () => {
    const messages = [user('q'), assistant([call('t1')]), user([result('t1', 'r'.repeat(40_000))])];
    const fitted = fitMessagesToBudget({ messages, promptBudgetTokens: 10_000 });
    const cut = (fitted.messages[2]?.content as { content: string }[])[0]!.content;
    expect(cut.length).toBeLessThanOrEqual(12_000);
    expect(cut).toContain(FITTED_TOOL_OUTPUT_NOTE);
    expect(fitted).toMatchObject({ truncatedToolResultCount: 1, fits: true });
  });

  it('keeps the newest four attached images, or one when aggressive', () => {
    const messages = Array.from({ length: 6 }, (_, index) =>
      user([{ type: 'text', text: `m${index}` }, image]),
    );
    const count = (list: ModelMessage[]) =>
      list
        .flatMap((message) => message.content as ContentBlock[])
        .filter((block) => block.type === 'image').length;
    const big = 'w'.repeat(60_000);
    expect(count(fitMessagesToBudget({ messages, promptBudgetTokens: 100_000 }).messages)).toBe(4);
    const aggressive = fitMessagesToBudget({
      messages: [...messages, user(big)],
      promptBudgetTokens: 100_000,
      aggressive: true,
    });
    expect(count(aggressive.messages)).toBeLessThanOrEqual(1);
    const dropped = fitMessagesToBudget({ messages, promptBudgetTokens: 100_000 }).messages[0]!
      .content as ContentBlock[];
    expect(dropped[1]).toEqual({ type: 'text', text: DROPPED_IMAGE_NOTE });
  });

  it('counts an estimate exactly at the budget as fitting, one token more as not', () => {
    // The latest user message is never cut, so the estimate stays above the target.
    const messages = [user('q'.repeat(2_000))];
    const estimate = estimatePromptTokens({ messages });
    expect(fitMessagesToBudget({ messages, promptBudgetTokens: estimate })).toMatchObject({
      messages,
      estimatedTokens: estimate,
      fits: true,
    });
    expect(fitMessagesToBudget({ messages, promptBudgetTokens: estimate - 1 }).fits).toBe(false);
  });

  it('shrinks nothing while the estimate is at the target', () => {
    const messages = [user('old'), assistant('a'), user('q1'), assistant('b'), user('q2')];
    const estimate = estimatePromptTokens({ messages });
    const budgetWithTarget = (target: number) => {
      let budget = target;
      while (fitTarget(budget, false) < target) budget++;
      return budget;
    };
    expect(fitMessagesToBudget({ messages, promptBudgetTokens: budgetWithTarget(estimate) }))
      .toMatchObject({ messages, omittedMessageCount: 0 });
    expect(
      fitMessagesToBudget({ messages, promptBudgetTokens: budgetWithTarget(estimate - 1) })
        .omittedMessageCount,
    ).toBe(2);
  });

  it('keeps two user turns, or one when aggressive and the request ends with a question', () => {
    const old = user(`q1 ${'old '.repeat(20_000)}`);
    const ending = [old, assistant('a1'), user('q2'), assistant('a2'), user('q3')];
    const endingWithResults = [
      old,
      assistant('a1'),
      user('q2'),
      assistant([call('t1')]),
      user([result('t1', 'ok')]),
    ];
    const omitted = (messages: ModelMessage[], aggressive: boolean) =>
      fitMessagesToBudget({ messages, promptBudgetTokens: 10_000, aggressive })
        .omittedMessageCount;
    expect(omitted(ending, false)).toBe(2);
    expect(omitted(ending, true)).toBe(4);
    expect(omitted(endingWithResults, true)).toBe(2);
  });

  it('cuts long earlier texts but never the latest plain user message', () => {
    const question = user(`q ${'b'.repeat(20_000)}`);
    const blocks = assistant([{ type: 'text', text: 'c'.repeat(40_000) }]);
    const messages = [user('q1'), assistant('a'.repeat(40_000)), blocks, question];
    const fitted = fitMessagesToBudget({ messages, promptBudgetTokens: 10_000 });
    expect(fitted.messages[3]).toBe(question);
    expect(fitted.messages[1]!.content).toContain(FITTED_MESSAGE_NOTE);
    expect((fitted.messages[2]!.content as { text: string }[])[0]!.text).toContain(
      FITTED_MESSAGE_NOTE,
    );
    expect(fitted.truncatedTextCount).toBe(2);
    // A later message of tool results is not the user's question.
    const withResults = [question, assistant([call('t1')]), user([result('t1', 'ok')])];
    expect(fitMessagesToBudget({ messages: withResults, promptBudgetTokens: 2_000 }).messages[0])
      .toBe(question);
  });

  it('keeps the newest two screenshots of tool results, or one when aggressive', () => {
    const shot = (id: string, images: number): ModelMessage[] => [
      assistant([call(id)]),
      user([
        {
          type: 'tool_result',
          tool_use_id: id,
          content: [{ type: 'text', text: id }, ...Array.from({ length: images }, () => image)],
        },
      ]),
    ];
    const imagesPerResult = (list: ModelMessage[]) =>
      list
        .flatMap((message) => message.content as ContentBlock[])
        .flatMap((block) =>
          block.type === 'tool_result' && typeof block.content !== 'string'
            ? [block.content.filter((part) => part.type === 'image').length]
            : [],
        );
    const singles = ['s1', 's2', 's3', 's4'].flatMap((id) => shot(id, 1));
    const normal = fitMessagesToBudget({ messages: singles, promptBudgetTokens: 100_000 });
    expect(imagesPerResult(normal.messages)).toEqual([0, 0, 1, 1]);
    expect(normal.messages[1]!.content).toEqual([
      {
        type: 'tool_result',
        tool_use_id: 's1',
        content: [
          { type: 'text', text: 's1' },
          { type: 'text', text: DROPPED_SCREENSHOT_NOTE },
        ],
      },
    ]);
    const aggressive = fitMessagesToBudget({
      messages: singles,
      promptBudgetTokens: 100_000,
      aggressive: true,
    });
    expect(imagesPerResult(aggressive.messages)).toEqual([0, 0, 0, 1]);
    // A result's images count together.
    const pair = [...shot('a', 1), ...shot('b', 2)];
    const fitted = fitMessagesToBudget({ messages: pair, promptBudgetTokens: 100_000 });
    expect(imagesPerResult(fitted.messages)).toEqual([0, 2]);
  });

  it('reports a request that still does not fit', () => {
    const fitted = fitMessagesToBudget({
      systemPrompt: 's'.repeat(8_000),
      messages: [user('q')],
      promptBudgetTokens: 1_000,
    });
    expect(fitted.fits).toBe(false);
  });
});

describe('compaction inside a turn', () => {
  const turn = (count: number) =>
    Array.from({ length: count }, (_, index) =>
      index % 2 === 0 ? user(`question ${index}`) : assistant(`answer ${index}`),
    );

  it.each([
    [14, false],
    [15, true],
  ])('a turn of %i messages compacts: %s', (count, compacts) => {
    const compacted = compactWithinTurn({ messages: turn(count), promptBudgetTokens: 10_000 });
    expect(compacted !== null).toBe(compacts);
    if (compacted) {
      expect(compacted).toHaveLength(13);
      expect(compacted[0]?.content).toBe(
        `${IN_TURN_COMPACTION_NOTE}\n\n1. user: question 0\n2. assistant: answer 1\n3. user: question 2`,
      );
    }
  });

  it('describes blocks, and widens the kept part so a kept result keeps its call', () => {
    const messages = [
      user('start'),
      assistant([{ type: 'text', text: 'running' }, call('t0', { b: 2, a: 1 })]),
      user([result('t0', 'done')]),
      ...turn(9),
      assistant([call('t1')]),
      user([result('t1', 'ok')]),
      ...turn(11),
    ];
    const compacted = compactWithinTurn({ messages, promptBudgetTokens: 10_000 })!;
    expect(compacted).toHaveLength(14);
    expect(compacted.slice(1, 3)).toEqual([assistant([call('t1')]), user([result('t1', 'ok')])]);
    const summary = compacted[0]!.content as string;
    expect(summary).toContain(
      '\n2. assistant: text: running | tool_use shell: {"a":1,"b":2}\n3. user: tool_result t0: done\n',
    );
    expect(summary.split('\n').filter((line) => /^\d+\. /.test(line))).toHaveLength(12);
  });

  it('gives nothing when even the compacted turn does not fit', () => {
    expect(
      compactWithinTurn({
        messages: turn(20),
        systemPrompt: 's'.repeat(40_000),
        promptBudgetTokens: 2_000,
      }),
    ).toBeNull();
  });
});
