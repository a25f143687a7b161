// Recorded model streams and helpers that run an adapter over them.

import { expect } from 'vitest';
import { createProviderAdapter } from '../../src/models/adapters/create-provider-adapter';
import { ANSWER_CUT_OFF_MESSAGE } from '../../src/models/adapters/transport';
import type { ModelRequest, ProviderAdapter, ProviderEvent } from '../../src/models/adapters/types';
import type { ProviderType } from '../../src/models/providers/provider-types';

export const anthropicTextAndToolStream = [
  'event: message_start\ndata: {"type":"message_start","message":{"id":"msg_1","model":"claude","usage":{"input_tokens":10,"cache_read_input_tokens":100,"cache_creation_input_tokens":5,"output_tokens":1}}}\n\n',
  'event: content_block_start\ndata: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}\n\n',
  'event: ping\ndata: {"type": "ping"}\n\n',
  'event: content_block_delta\ndata: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Grüße, "}}\n\n',
  'event: content_block_delta\ndata: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"world 🙂"}}\n\n',
  'event: content_block_stop\ndata: {"type":"content_block_stop","index":0}\n\n',
  'event: content_block_start\ndata: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"read_file","input":{}}}\n\n',
  'event: content_block_delta\ndata: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\\"path\\":"}}\n\n',
  'event: content_block_delta\ndata: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\\"a.txt\\"}"}}\n\n',
  'event: content_block_stop\ndata: {"type":"content_block_stop","index":1}\n\n',
  'event: message_delta\ndata: {"type":"message_delta","delta":{"stop_reason":"max_tokens","stop_sequence":null},"usage":{"output_tokens":42}}\n\n',
  'event: message_stop\ndata: {"type":"message_stop"}\n\n',
].join('');

function openAiChunk(delta: object, finishReason: string | null = null): string {
  return `data: ${JSON.stringify({ id: 'c', choices: [{ index: 0, delta, finish_reason: finishReason }] })}\n\n`;
}

export const openAiToolStream = [
  openAiChunk({ role: 'assistant', content: '' }),
  openAiChunk({ reasoning_content: 'Hmm' }),
  openAiChunk({ content: 'Läuft' }),
  openAiChunk({
    tool_calls: [
      { index: 0, id: 'call_a', type: 'function', function: { name: 'read', arguments: '' } },
    ],
  }),
  openAiChunk({ tool_calls: [{ index: 0, function: { arguments: '{"pa' } }] }),
  openAiChunk({ tool_calls: [{ index: 0, function: { arguments: 'th":"x"}' } }] }),
  openAiChunk({
    tool_calls: [{ index: 1, id: 'call_b', type: 'function', function: { name: 'list' } }],
  }),
  openAiChunk({}, 'tool_calls'),
  `data: ${JSON.stringify({ id: 'c', choices: [], usage: { prompt_tokens: 7, completion_tokens: 3 } })}\n\n`,
  'data: [DONE]\n\n',
].join('');

export function openAiTextStream(texts: string[], finishReason = 'stop'): string {
  return [
    ...texts.map((text) => openAiChunk({ content: text })),
    openAiChunk({}, finishReason),
    'data: [DONE]\n\n',
  ].join('');
}

export const ollamaStream = [
  '{"model":"m","message":{"role":"assistant","content":"Hal"},"done":false}\n',
  '{"model":"m","message":{"role":"assistant","content":"lo"},"done":false}\n',
  '{"model":"m","message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"read","arguments":{"path":"x"}}}]},"done":false}\n',
  '{"model":"m","message":{"role":"assistant","content":""},"done":true,"prompt_eval_count":9,"eval_count":4}\n',
].join('');

/** Runs one stream call and collects its events. */
export async function collectEvents(
  adapter: ProviderAdapter,
  request: Partial<ModelRequest> = {},
): Promise<ProviderEvent[]> {
  const events: ProviderEvent[] = [];
  await adapter.stream({
    model: 'test-model',
    messages: [{ role: 'user', content: 'hi' }],
    ...request,
    onEvent: (event) => events.push(event),
  });
  return events;
}

/** Runs one stream call for what it sends; the server's empty body ends it as cut off. */
export async function sendRequest(
  adapter: ProviderAdapter,
  request: Partial<ModelRequest> = {},
): Promise<void> {
  await expect(collectEvents(adapter, request)).rejects.toThrow(ANSWER_CUT_OFF_MESSAGE);
}

/** An adapter of `type` at an unreachable address, and the events its streams report. */
export function providerStream(type: ProviderType) {
  const adapter = createProviderAdapter({
    type,
    apiKey: 'key',
    baseUrl: 'http://127.0.0.1:9',
    metadata: null,
  });
  const events: ProviderEvent[] = [];
  const stream = () =>
    adapter.stream({
      model: 'm',
      messages: [{ role: 'user', content: 'hi' }],
      onEvent: (event) => events.push(event),
    });
  return { events, stream };
}
