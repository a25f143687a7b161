// An answer whose body ends before the provider's completion (Anthropic's message_delta and
// message_stop, an OpenAI finish reason or usage, Ollama's done) was cut off: the stream fails.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ANSWER_CUT_OFF_MESSAGE } from '../../src/models/adapters/transport';
import type { ProviderType } from '../../src/models/providers/provider-types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import {
  anthropicTextAndToolStream,
  ollamaStream,
  openAiToolStream,
  providerStream,
} from '../support/model-streams';

/** The stream up to the piece that starts with `marker`. */
const before = (stream: string, marker: string) => stream.slice(0, stream.indexOf(marker));

const cases: { type: ProviderType; whole: string; cut: string; error: string }[] = [
  {
    type: 'anthropic',
    whole: anthropicTextAndToolStream,
    cut: before(anthropicTextAndToolStream, 'event: message_delta'),
    error: 'event: error\ndata: {"type":"error","error":{"message":"Overloaded"}}\n\n',
  },
  {
    type: 'openai',
    whole: openAiToolStream,
    cut: before(openAiToolStream, 'data: {"id":"c","choices":[{"index":0,"delta":{},'),
    error: 'data: {"error":{"message":"Overloaded"}}\n\n',
  },
  {
    type: 'ollama',
    whole: ollamaStream,
    cut: before(ollamaStream, '{"model":"m","message":{"role":"assistant","content":""},"done":t'),
    error: '{"error":"Overloaded"}\n',
  },
];

describe.each(cases)('a $type answer', ({ type, whole, cut, error }) => {
  let bridge: FakeBridge;
  const { events, stream } = providerStream(type);

  beforeEach(() => {
    bridge = installFakeBridge();
    events.length = 0;
  });
  afterEach(() => bridge.uninstall());

  it('that ends with its completion resolves', async () => {
    bridge.http.route = () => ({ chunks: [whole] });
    await stream();
    expect(events.at(-1)?.type).toBe('message_complete');
  });

  it('whose body ends before its completion fails as cut off, after what it streamed', async () => {
    bridge.http.route = () => ({ chunks: [cut] });
    await expect(stream()).rejects.toThrow(ANSWER_CUT_OFF_MESSAGE);
    expect(events.some((event) => event.type === 'text_delta')).toBe(true);
    expect(events.some((event) => event.type === 'message_complete')).toBe(false);
  });

  it('that ends with an error reports only that error', async () => {
    bridge.http.route = () => ({ chunks: [cut + error] });
    await stream();
    expect(events.filter((event) => event.type === 'error')).toHaveLength(1);
  });
});
