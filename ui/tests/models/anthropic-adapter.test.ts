import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  createAnthropicAdapter,
  createAnthropicEventReader,
} from '../../src/models/adapters/anthropic';
import type { ProviderEvent } from '../../src/models/adapters/types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { bytePieces } from '../support/fake-http-server';
import { anthropicTextAndToolStream, collectEvents, sendRequest } from '../support/model-streams';

const BASE = 'https://anthropic.test';

describe('Anthropic adapter', () => {
  let bridge: FakeBridge;
  const adapter = createAnthropicAdapter({ baseUrl: BASE, apiKey: 'sk-ant' });

  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it.each([1, 3, 17, 100000])(
    'reads text, a tool call and the completion cut every %i bytes',
    async (size) => {
      bridge.http.route = () => ({ chunks: bytePieces(anthropicTextAndToolStream, size) });
      const events = await collectEvents(adapter);
      expect(events).toEqual([
        { type: 'text_delta', delta: 'Grüße, ' },
        { type: 'text_delta', delta: 'world 🙂' },
        { type: 'tool_use_start', id: 'toolu_1', name: 'read_file' },
        { type: 'tool_use_delta', id: 'toolu_1', delta: '{"path":' },
        { type: 'tool_use_delta', id: 'toolu_1', delta: '"a.txt"}' },
        { type: 'tool_use_end', id: 'toolu_1', input: {} },
        {
          type: 'message_complete',
          finishReason: 'max_tokens',
          usage: {
            input_tokens: 115,
            output_tokens: 42,
            cache_read_input_tokens: 100,
            cache_creation_input_tokens: 5,
          },
        },
      ]);
    },
  );

  it('sends the key, version and caching marks', async () => {
    bridge.http.route = () => ({ chunks: ['event: message_stop\ndata: {"type":"message_stop"}\n\n'] });
    const tools = [
      { name: 'a', description: 'A', input_schema: { type: 'object' } },
      { name: 'b', description: 'B', input_schema: { type: 'object' } },
    ];
    const events = await collectEvents(adapter, {
      systemPrompt: 'Be brief.',
      tools,
      messages: [
        { role: 'user', content: 'first' },
        { role: 'assistant', content: [{ type: 'text', text: 'ok' }] },
        { role: 'user', content: 'last' },
      ],
    });
    expect(events).toEqual([{ type: 'message_complete', finishReason: undefined }]);
    const [request] = bridge.http.requests;
    expect(request?.method).toBe('POST');
    expect(request?.url).toBe(`${BASE}/v1/messages`);
    expect(request?.headers).toMatchObject({
      'content-type': 'application/json',
      'x-api-key': 'sk-ant',
      'anthropic-version': '2023-06-01',
      'anthropic-dangerous-direct-browser-access': 'true',
    });
    const mark = { type: 'ephemeral' };
    expect(JSON.parse(request!.body)).toEqual({
      model: 'test-model',
      messages: [
        { role: 'user', content: 'first' },
        { role: 'assistant', content: [{ type: 'text', text: 'ok' }] },
        { role: 'user', content: [{ type: 'text', text: 'last', cache_control: mark }] },
      ],
      max_tokens: 8192,
      stream: true,
      system: [{ type: 'text', text: 'Be brief.', cache_control: mark }],
      tools: [tools[0], { ...tools[1], cache_control: mark }],
    });
  });

  it.each([
    {
      content: [{ type: 'text' as const, text: 'x' }],
      expected: [{ type: 'text', text: 'x', cache_control: { type: 'ephemeral' } }],
    },
    { content: '', expected: '' },
    { content: [], expected: [] },
  ])('marks the last message $content', async ({ content, expected }) => {
    bridge.http.route = () => ({ chunks: [] });
    await sendRequest(adapter, { messages: [{ role: 'user', content }], maxOutputTokens: 100 });
    const body = JSON.parse(bridge.http.requests[0]!.body);
    expect(body.messages[0].content).toEqual(expected);
    expect(body.max_tokens).toBe(100);
    expect(body.system).toBeUndefined();
    expect(body.tools).toBeUndefined();
  });

  it('reports error statuses and stream errors as events', async () => {
    bridge.http.route = () => ({ status: 429, chunks: ['{"error":{"message":"slow down"}}'] });
    expect(await collectEvents(adapter)).toEqual([
      { type: 'error', message: 'Anthropic API error 429: {"error":{"message":"slow down"}}' },
    ]);
    bridge.http.route = () => ({
      chunks: [
        'event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n\n',
        'data: {"type":"error"}\n\n',
      ],
    });
    expect(await collectEvents(adapter)).toEqual([
      { type: 'error', message: 'Overloaded' },
      { type: 'error', message: 'Unknown error' },
    ]);
  });

  it('lets a failed request and a failed read reach the caller', async () => {
    bridge.http.route = () => ({ sendError: 'error sending request for url' });
    await expect(collectEvents(adapter)).rejects.toBe('error sending request for url');
    bridge.http.route = () => ({ chunks: ['event: ping\n'], failAfterChunks: 'connection reset' });
    await expect(collectEvents(adapter)).rejects.toBe('connection reset');
    const aborted = new AbortController();
    aborted.abort();
    await expect(collectEvents(adapter, { signal: aborted.signal })).rejects.toThrow(
      'Request cancelled',
    );
  });

  it('lists model ids sorted, and fails with the status and body', async () => {
    bridge.http.route = () => ({ chunks: ['{"data":[{"id":"b"},{"id":"a"},{"x":1}]}'] });
    expect(await adapter.listModels()).toEqual(['a', 'b']);
    expect(bridge.http.requests[0]).toMatchObject({ method: 'GET', url: `${BASE}/v1/models` });
    expect(bridge.http.requests[0]?.headers['x-api-key']).toBe('sk-ant');
    bridge.http.route = () => ({ status: 401, statusText: 'Unauthorized', chunks: [] });
    await expect(adapter.listModels()).rejects.toThrow('Anthropic API error 401: Unauthorized');
  });
});

describe('Anthropic stream events', () => {
  const toolStart = {
    type: 'content_block_start',
    index: 1,
    content_block: { type: 'tool_use', id: 'toolu_1', name: 'read_file', input: {} },
  };
  const jsonDelta = (index?: number) => ({
    type: 'content_block_delta',
    index,
    delta: { type: 'input_json_delta', partial_json: '{}' },
  });

  it.each([
    {
      name: 'thinking becomes reasoning',
      events: [
        {
          type: 'content_block_delta',
          index: 0,
          delta: { type: 'thinking_delta', thinking: 'Hm' },
        },
      ],
      expected: [{ type: 'reasoning_delta', delta: 'Hm' }],
    },
    {
      name: 'a delta and a stop without index belong to the current tool block',
      events: [toolStart, jsonDelta(), { type: 'content_block_stop' }, jsonDelta()],
      expected: [
        { type: 'tool_use_start', id: 'toolu_1', name: 'read_file' },
        { type: 'tool_use_delta', id: 'toolu_1', delta: '{}' },
        { type: 'tool_use_end', id: 'toolu_1', input: {} },
      ],
    },
    {
      name: 'a delta and a stop without index or tool block are dropped',
      events: [jsonDelta(), jsonDelta(0), { type: 'content_block_stop' }],
      expected: [],
    },
  ])('$name', ({ events, expected }) => {
    const emitted: ProviderEvent[] = [];
    const read = createAnthropicEventReader((event) => emitted.push(event));
    events.forEach(read);
    expect(emitted).toEqual(expected);
  });
});
