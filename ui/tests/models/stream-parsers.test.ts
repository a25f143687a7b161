import { describe, expect, it } from 'vitest';
import { createLineParser, createSseParser } from '../../src/models/adapters/stream-parsers';
import { bytePieces } from '../support/fake-http-server';

const SPLITS = [1, 2, 3, 5, 7, 1000];

function sse(body: string, size: number) {
  const seen: { name: string | undefined; data: unknown }[] = [];
  const parser = createSseParser((data, name) => seen.push({ name, data }));
  for (const piece of bytePieces(body, size)) parser.push(piece);
  parser.finish();
  return seen;
}

describe('server-sent event parsing', () => {
  const body =
    'event: greeting\ndata: {"text":"Grüße 🙂"}\n\n' +
    ': a comment\n\n' +
    'data: {"a":\ndata:   1}\n\n' +
    'data: not json\n\n' +
    'data: [DONE]\n\n' +
    'event: last\r\ndata: {"b":2}\r\n\r\n';

  it.each(SPLITS)('hands out each event once, whole, when cut every %i bytes', (size) => {
    expect(sse(body, size)).toEqual([
      { name: 'greeting', data: { text: 'Grüße 🙂' } },
      { name: undefined, data: { a: 1 } },
      { name: 'last', data: { b: 2 } },
    ]);
  });

  it('parses a last event that the body ends without a blank line', () => {
    expect(sse('data: {"x":1}\n\ndata: {"y":2}', 4)).toEqual([
      { name: undefined, data: { x: 1 } },
      { name: undefined, data: { y: 2 } },
    ]);
  });
});

describe('line parsing', () => {
  it.each(SPLITS)('hands out each JSON line once when cut every %i bytes', (size) => {
    const values: unknown[] = [];
    const parser = createLineParser((value) => values.push(value));
    for (const piece of bytePieces('{"m":"Köln"}\n\n  \n{broken\n{"done":true}', size)) {
      parser.push(piece);
    }
    parser.finish();
    expect(values).toEqual([{ m: 'Köln' }, { done: true }]);
  });
});

describe("the stream's own last piece", () => {
  const isDone = (value: unknown) => (value as { done?: unknown }).done === true;
  const stop = (value: unknown) => (value as { type?: unknown }).type === 'message_stop';
  it.each([
    [
      'OpenAI [DONE]',
      () => createSseParser(() => undefined),
      'data: {"a":1}\n\n',
      'data: [DONE]\n\n',
    ],
    [
      "Anthropic's message_stop",
      () => createSseParser(() => undefined, stop),
      'event: message_delta\ndata: {"type":"message_delta"}\n\n',
      'event: message_stop\ndata: {"type":"message_stop"}\n\n',
    ],
    [
      'an Ollama line that is done',
      () => createLineParser(() => undefined, isDone),
      '{"done":false}\n',
      '{"done":true}\n',
    ],
  ])('ends the stream at %s, not before', (_, parserOf, before, last) => {
    const parser = parserOf();
    parser.push(new TextEncoder().encode(before));
    expect(parser.ended).toBe(false);
    parser.push(new TextEncoder().encode(last));
    expect(parser.ended).toBe(true);
  });
});
