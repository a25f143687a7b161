// What the page takes from a model stream is bounded: one event's size, the answer's size and how
// deep its JSON nests. A stream past a bound is no longer read, its transfer is cancelled and
// the answer ends with the bound's error.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  ANSWER_TOO_LARGE_MESSAGE,
  ARGUMENTS_TOO_DEEP_MESSAGE,
  EVENT_TOO_DEEP_MESSAGE,
  EVENT_TOO_LARGE_MESSAGE,
  MAX_ANSWER_CHARS,
  MAX_STREAM_EVENT_CHARS,
  nestsTooDeep,
  StreamLimitError,
} from '../../src/models/adapters/stream-limits';
import {
  createLineParser,
  createSseParser,
  type StreamParser,
} from '../../src/models/adapters/stream-parsers';
import type { ProviderType } from '../../src/models/providers/provider-types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { bytePieces } from '../support/fake-http-server';
import { providerStream } from '../support/model-streams';

const nested = (depth: number) => '['.repeat(depth) + ']'.repeat(depth);

describe('the nesting depth of JSON text', () => {
  it.each([
    ['128 levels', nested(128), false],
    ['129 levels', nested(129), true],
    ['100,000 unclosed brackets', '['.repeat(100_000), true],
    ['objects and arrays mixed', '{"a":['.repeat(65) + ']}'.repeat(65), true],
    ['brackets inside a string', `{"a":"${'[{'.repeat(1000)}"}`, false],
    ['brackets after an escaped quote, still in the string', `["\\"${'['.repeat(200)}"]`, false],
    ['nesting after a string ending in a backslash', `["\\\\",${nested(129)}]`, true],
  ])('%s', (_, text, tooDeep) => {
    expect(nestsTooDeep(text)).toBe(tooDeep);
  });
});

const parsers: [string, (seen: unknown[]) => StreamParser, (data: string) => string][] = [
  [
    'server-sent events',
    (seen) => createSseParser((data) => seen.push(data)),
    (data) => `data: ${data}\n\n`,
  ],
  ['lines', (seen) => createLineParser((value) => seen.push(value)), (data) => `${data}\n`],
];

/** Pushes `body` in 16 KiB pieces; answers the error that stopped it, if any. */
function feed(parser: StreamParser, body: string): unknown {
  try {
    for (const piece of bytePieces(body, 16 * 1024)) parser.push(piece);
    parser.finish();
  } catch (error) {
    return error;
  }
  return undefined;
}

describe.each(parsers)('%s', (_, parserOf, framed) => {
  it('hand out an event of the largest size whole', () => {
    const seen: unknown[] = [];
    const text = 'x'.repeat(MAX_STREAM_EVENT_CHARS - 32);
    expect(feed(parserOf(seen), framed(JSON.stringify({ text })))).toBeUndefined();
    expect(seen).toEqual([{ text }]);
  });

  const tooLarge = 'x'.repeat(MAX_STREAM_EVENT_CHARS + 1);
  it.each([
    ['an event larger than the bound', tooLarge, EVENT_TOO_LARGE_MESSAGE],
    ['an event that never ends', `{"t":"${tooLarge}`, EVENT_TOO_LARGE_MESSAGE],
    ['an event nested too deep', nested(100_000), EVENT_TOO_DEEP_MESSAGE],
  ])('stop at %s, after the events before it', (_, data, message) => {
    const seen: unknown[] = [];
    const error = feed(parserOf(seen), framed('{"n":1}') + framed(data) + framed('{"n":2}'));
    expect(error).toBeInstanceOf(StreamLimitError);
    expect((error as Error).message).toBe(message);
    expect(seen).toEqual([{ n: 1 }]);
  });
});

const text = 'x'.repeat(64 * 1024);
const deepObject = '{"a":'.repeat(100_000) + '1' + '}'.repeat(100_000);

const openAiChunk = (delta: object, rest: object = {}) =>
  `data: ${JSON.stringify({ choices: [{ index: 0, delta, ...rest }] })}\n\n`;
const ollamaLine = (message: object, done = false) =>
  `${JSON.stringify({ message: { role: 'assistant', content: '', ...message }, done })}\n`;

/** Per provider: an event of 64 KiB of text, and an event that nests 100,000 deep. */
const streams: Partial<Record<ProviderType, { textEvent: string; deepEvent: string }>> = {
  anthropic: {
    textEvent: `event: content_block_delta\ndata: ${JSON.stringify({
      type: 'content_block_delta',
      index: 0,
      delta: { type: 'text_delta', text },
    })}\n\n`,
    deepEvent: `event: content_block_delta\ndata: {"delta":${deepObject}}\n\n`,
  },
  openai: {
    textEvent: openAiChunk({ content: text }),
    deepEvent: `data: {"choices":[{"delta":${deepObject}}]}\n\n`,
  },
  ollama: {
    textEvent: ollamaLine({ content: text }),
    deepEvent: `{"message":{"tool_calls":[{"function":{"arguments":${deepObject}}}]}}\n`,
  },
};

/** Tool calls whose arguments, a text, nest 100,000 deep. */
const deepCalls: [ProviderType, string][] = [
  [
    'openai',
    openAiChunk({
      tool_calls: [{ index: 0, id: 'call_1', function: { name: 'read', arguments: deepObject } }],
    }) +
      openAiChunk({}, { finish_reason: 'tool_calls' }) +
      'data: [DONE]\n\n',
  ],
  [
    'ollama',
    ollamaLine({ tool_calls: [{ function: { name: 'read', arguments: deepObject } }] }) +
      ollamaLine({}, true),
  ],
];

/** `body` cut in chunks of 32 KiB, as the shell hands a body out. */
const chunksOf = (body: string) => bytePieces(body, 32 * 1024);

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe.each(Object.entries(streams))('a %s answer', (type, { textEvent, deepEvent }) => {
  const eventTooLarge = textEvent + 'x'.repeat(MAX_STREAM_EVENT_CHARS + 1);
  const answerTooLarge = textEvent.repeat(MAX_ANSWER_CHARS / text.length + 1);

  it.each([
    ['one event too large', eventTooLarge, EVENT_TOO_LARGE_MESSAGE],
    ['an event nested too deep', textEvent + deepEvent, EVENT_TOO_DEEP_MESSAGE],
    ['more text than an answer holds', answerTooLarge, ANSWER_TOO_LARGE_MESSAGE],
  ])('with %s ends with that error, and its transfer is cancelled', async (_, body, message) => {
    // The body never ends by itself.
    bridge.http.route = () => ({ chunks: chunksOf(body), stallAfterChunks: true });
    const { events, stream } = providerStream(type as ProviderType);
    await stream();
    expect(events.at(-1)).toEqual({ type: 'error', message });
    expect(events.filter((event) => event.type === 'error')).toHaveLength(1);
    const cancels = bridge.calls.filter(({ cmd }) => cmd === 'plugin:http|fetch_cancel_body');
    expect(cancels).toHaveLength(1);
  });
});

describe.each(deepCalls)('a %s tool call nested too deep', (type, body) => {
  it('is reported and never parsed', async () => {
    bridge.http.route = () => ({ chunks: chunksOf(body) });
    const { events, stream } = providerStream(type);
    await stream();
    expect(events).toContainEqual({ type: 'error', message: ARGUMENTS_TOO_DEEP_MESSAGE });
    expect(events.some((event) => event.type === 'tool_use_end')).toBe(false);
  });
});
