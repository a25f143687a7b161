import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createProviderAdapter } from '../../src/models/adapters/create-provider-adapter';
import { MALFORMED_TOOL_CALL_MESSAGE } from '../../src/models/adapters/openai-compatible';
import { toOpenAiMessages } from '../../src/models/adapters/openai-messages';
import { createToolCallIdMapper, fnv1a32 } from '../../src/models/adapters/tool-call-ids';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import type { ProviderConfig, ProviderType } from '../../src/models/providers/provider-types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { bytePieces } from '../support/fake-http-server';
import {
  collectEvents,
  openAiTextStream,
  openAiToolStream,
  sendRequest,
} from '../support/model-streams';

function openAi(overrides: Partial<ProviderConfig> = {}) {
  return createProviderAdapter({
    type: 'openai',
    apiKey: ' sk-open ',
    baseUrl: 'https://openai.test/',
    metadata: null,
    ...overrides,
  });
}

const data = (value: object) => `data: ${JSON.stringify(value)}\n\n`;

describe('OpenAI-compatible adapter', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => {
    bridge.uninstall();
    overrideModelEndpoints();
  });

  it.each([1, 4, 9, 100000])(
    'reads deltas, tool calls and one completion cut every %i bytes',
    async (size) => {
      bridge.http.route = () => ({ chunks: bytePieces(openAiToolStream, size) });
      expect(await collectEvents(openAi())).toEqual([
        { type: 'reasoning_delta', delta: 'Hmm' },
        { type: 'text_delta', delta: 'Läuft' },
        { type: 'tool_use_start', id: 'call_a', name: 'read' },
        { type: 'tool_use_delta', id: 'call_a', delta: '{"pa' },
        { type: 'tool_use_delta', id: 'call_a', delta: 'th":"x"}' },
        { type: 'tool_use_start', id: 'call_b', name: 'list' },
        { type: 'tool_use_end', id: 'call_a', input: { path: 'x' } },
        { type: 'tool_use_end', id: 'call_b', input: {} },
        {
          type: 'message_complete',
          finishReason: 'tool_calls',
          usage: { input_tokens: 7, output_tokens: 3 },
        },
      ]);
    },
  );

  it('reports arguments that stop after an opening brace as a malformed call', async () => {
    bridge.http.route = () => ({
      chunks: [
        data({
          choices: [
            {
              delta: {
                tool_calls: [{ index: 0, id: 'c1', function: { name: 'f', arguments: '{' } }],
              },
            },
          ],
        }),
        data({ choices: [{ delta: {}, finish_reason: 'tool_calls' }] }),
      ],
    });
    expect(await collectEvents(openAi())).toEqual([
      { type: 'tool_use_start', id: 'c1', name: 'f' },
      { type: 'tool_use_delta', id: 'c1', delta: '{' },
      { type: 'error', message: MALFORMED_TOOL_CALL_MESSAGE },
      { type: 'message_complete', finishReason: 'tool_calls', usage: undefined },
    ]);
  });

  it('writes stream errors from their parts and goes on', async () => {
    bridge.http.route = () => ({
      chunks: [
        data({ error: { message: 'Overloaded', type: 'server_error', code: 529 } }),
        data({ error: 'plain text' }),
        data({ error: {} }),
        'data: {oops\n\n',
        openAiTextStream(['after']),
      ],
    });
    expect(await collectEvents(openAi())).toEqual([
      { type: 'error', message: 'Overloaded type=server_error code=529' },
      { type: 'error', message: 'plain text' },
      { type: 'error', message: 'Unknown provider stream error' },
      { type: 'text_delta', delta: 'after' },
      { type: 'message_complete', finishReason: 'stop', usage: undefined },
    ]);
  });

  it.each([
    {
      name: 'only a usage',
      chunks: [
        data({ choices: [{ delta: { content: 'a' } }] }),
        data({ choices: [], usage: { prompt_tokens: 5, completion_tokens: 2 } }),
      ],
      completion: { finishReason: undefined, usage: { input_tokens: 5, output_tokens: 2 } },
    },
    {
      name: 'a usage beside a delta',
      chunks: [data({ choices: [{ delta: { content: 'a' } }], usage: { prompt_tokens: 5 } })],
      completion: { finishReason: undefined, usage: { input_tokens: 5, output_tokens: 0 } },
    },
    {
      name: 'only a finish reason',
      chunks: [data({ choices: [{ delta: { content: 'a' }, finish_reason: 'length' }] })],
      completion: { finishReason: 'length', usage: undefined },
    },
  ])('completes at the end of a body with $name', async ({ chunks, completion }) => {
    bridge.http.route = () => ({ chunks });
    expect(await collectEvents(openAi())).toEqual([
      { type: 'text_delta', delta: 'a' },
      { type: 'message_complete', ...completion },
    ]);
  });

  it('asks again without stream_options when the server refuses them', async () => {
    const refusal =
      '{"error":{"message":"Unrecognized request argument supplied: stream_options"}}';
    bridge.http.route = (request) =>
      JSON.parse(request.body).stream_options
        ? { status: 400, chunks: [refusal] }
        : { chunks: [openAiTextStream(['ok'])] };
    expect(await collectEvents(openAi())).toEqual([
      { type: 'text_delta', delta: 'ok' },
      { type: 'message_complete', finishReason: 'stop', usage: undefined },
    ]);
    expect(bridge.http.requests.map((request) => 'stream_options' in JSON.parse(request.body))).toEqual([
      true,
      false,
    ]);

    bridge.http.requests = [];
    bridge.http.route = () => ({ status: 400, chunks: [refusal] });
    expect(await collectEvents(openAi())).toEqual([
      { type: 'error', message: `OpenAI API error 400: ${refusal}` },
    ]);
    expect(bridge.http.requests).toHaveLength(2);

    bridge.http.requests = [];
    bridge.http.route = () => ({
      status: 400,
      chunks: ['{"error":"stream_options is fine, model is not"}'],
    });
    await collectEvents(openAi());
    expect(bridge.http.requests).toHaveLength(1);
  });

  it.each([
    { baseUrl: 'https://api.test/v1/', chat: 'https://api.test/v1/chat/completions' },
    { baseUrl: 'https://api.test', chat: 'https://api.test/v1/chat/completions' },
    { baseUrl: 'https://api.test/v2', chat: 'https://api.test/v2/chat/completions' },
    { baseUrl: 'https://api.test/api/v1', chat: 'https://api.test/api/v1/chat/completions' },
    { baseUrl: 'https://opencode.test/zen', chat: 'https://opencode.test/zen/v1/chat/completions' },
  ])('posts to the API root of $baseUrl', async ({ baseUrl, chat }) => {
    bridge.http.route = () => ({ chunks: [] });
    await sendRequest(openAi({ baseUrl }));
    expect(bridge.http.requests[0]?.url).toBe(chat);
  });

  it('sends the body and headers of each kind of provider', async () => {
    overrideModelEndpoints({ productWebPage: 'https://product.test' });
    bridge.http.route = () => ({ chunks: [] });
    const schema = { type: 'object' };
    await sendRequest(openAi(), {
      systemPrompt: 'sys',
      tools: [{ name: 't', description: 'd', input_schema: schema }],
      responseFormat: { type: 'json_schema', name: 'answer', schema },
      maxOutputTokens: 5,
    });
    await sendRequest(openAi({ type: 'openrouter', apiKey: 'or' }));
    await sendRequest(openAi({ type: 'mlx', apiKey: '  ', baseUrl: 'http://localhost:11973/' }));

    const [plain, router, mlx] = bridge.http.requests;
    expect(plain?.headers.authorization).toBe('Bearer sk-open');
    expect(JSON.parse(plain!.body)).toEqual({
      model: 'test-model',
      messages: [
        { role: 'system', content: 'sys' },
        { role: 'user', content: 'hi' },
      ],
      stream: true,
      stream_options: { include_usage: true },
      response_format: {
        type: 'json_schema',
        json_schema: { name: 'answer', strict: false, schema },
      },
      tools: [{ type: 'function', function: { name: 't', description: 'd', parameters: schema } }],
    });
    expect(router?.headers).toMatchObject({
      authorization: 'Bearer or',
      'http-referer': 'https://product.test',
      'x-title': 'Vesk Tarn',
    });
    expect(mlx?.url).toBe('http://127.0.0.1:11973/v1/chat/completions');
    expect(mlx?.headers.authorization).toBeUndefined();
  });

  it('turns failed requests into events', async () => {
    bridge.http.route = () => ({
      sendError: 'error sending request for url (https://openai.test/v1/chat/completions)',
    });
    expect(await collectEvents(openAi())).toEqual([
      {
        type: 'error',
        message:
          'Cannot connect to the provider at https://openai.test. Check your connection and base URL.',
      },
    ]);
    bridge.http.route = () => ({ sendError: 'tls handshake failed' });
    expect(await collectEvents(openAi())).toEqual([
      { type: 'error', message: 'tls handshake failed' },
    ]);
    bridge.http.route = () => ({ status: 500, chunks: ['<html>oops</html>'] });
    expect(await collectEvents(openAi())).toEqual([
      { type: 'error', message: 'OpenAI API error 500: <html>oops</html>' },
    ]);
    bridge.http.route = () => ({
      chunks: ['data: {"choices":[{"delta":{"content":"a"}}]}\n\n'],
      failAfterChunks: 'reset',
    });
    await expect(collectEvents(openAi())).rejects.toBe('reset');
  });

  it('lists models sorted, leaving out the two ids OpenCode Go does not serve', async () => {
    bridge.http.route = () => ({
      chunks: ['{"data":[{"id":"z"},{"id":" Qwen3.7-Max "},{"id":"qwen3.7-plus"},{"id":"a"}]}'],
    });
    expect(await openAi().listModels()).toEqual([' Qwen3.7-Max ', 'a', 'qwen3.7-plus', 'z']);
    const go = openAi({ metadata: { providerPreset: 'opencode-go' } });
    expect(await go.listModels()).toEqual(['a', 'z']);
    expect(bridge.http.requests[0]?.url).toBe('https://openai.test/v1/models');
    bridge.http.route = () => ({ status: 404, statusText: 'Not Found', chunks: [] });
    await expect(openAi().listModels()).rejects.toThrow('OpenAI API error 404: Not Found');
  });
});

describe('choosing an adapter', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.http.route = () => ({ chunks: [] });
    overrideModelEndpoints({
      anthropicApi: 'https://anthropic.test',
      openaiApi: 'https://openai.test',
      openrouterApi: 'https://openrouter.test/api/v1',
    });
  });
  afterEach(() => {
    bridge.uninstall();
    overrideModelEndpoints();
  });

  it.each([
    { type: 'anthropic', baseUrl: '', url: 'https://anthropic.test/v1/messages' },
    { type: 'openai', baseUrl: '  ', url: 'https://openai.test/v1/chat/completions' },
    { type: 'openrouter', baseUrl: '', url: 'https://openrouter.test/api/v1/chat/completions' },
    { type: 'ollama', baseUrl: '', url: 'http://127.0.0.1:11434/api/chat' },
    { type: 'mlx', baseUrl: ' / ', url: 'http://127.0.0.1:11973/v1/chat/completions' },
  ] as const)('gives $type the default base URL for "$baseUrl"', async ({ type, baseUrl, url }) => {
    await sendRequest(createProviderAdapter({ type, apiKey: '', baseUrl, metadata: null }));
    expect(bridge.http.requests.map((request) => request.url)).toEqual([url]);
  });

  it('rejects an unknown type', () => {
    const config = { type: 'gemini' as ProviderType, apiKey: '', baseUrl: '', metadata: null };
    expect(() => createProviderAdapter(config)).toThrow('Unsupported provider type: gemini');
  });
});

describe('OpenAI message conversion', () => {
  const png = { type: 'base64' as const, media_type: 'image/png', data: 'AAAA' };

  it('turns blocks into chat messages and tool results into tool messages', () => {
    const messages = toOpenAiMessages([
      {
        role: 'user',
        content: [
          { type: 'text', text: 'look' },
          { type: 'image', source: png },
        ],
      },
      {
        role: 'assistant',
        content: [
          { type: 'text', text: 'one' },
          { type: 'text', text: 'two' },
          { type: 'tool_use', id: 't1', name: 'shot', input: { x: 1 } },
        ],
      },
      { role: 'assistant', content: [{ type: 'tool_use', id: 't2', name: 'shot', input: {} }] },
      {
        role: 'user',
        content: [
          { type: 'text', text: 'before' },
          {
            type: 'tool_result',
            tool_use_id: 't1',
            content: [
              { type: 'text', text: 'done' },
              { type: 'image', source: png },
            ],
          },
          {
            type: 'tool_result',
            tool_use_id: 't2',
            content: [
              { type: 'image', source: png },
              { type: 'text', text: ' ' },
            ],
          },
          { type: 'tool_result', tool_use_id: 't3', content: [], is_error: true },
          { type: 'text', text: 'after' },
        ],
      },
    ]);
    const url = 'data:image/png;base64,AAAA';
    expect(messages).toEqual([
      {
        role: 'user',
        content: [
          { type: 'text', text: 'look' },
          { type: 'image_url', image_url: { url } },
        ],
      },
      {
        role: 'assistant',
        content: [
          { type: 'text', text: 'one' },
          { type: 'text', text: 'two' },
        ],
        tool_calls: [
          { id: 't1', type: 'function', function: { name: 'shot', arguments: '{"x":1}' } },
        ],
      },
      {
        role: 'assistant',
        content: null,
        tool_calls: [{ id: 't2', type: 'function', function: { name: 'shot', arguments: '{}' } }],
      },
      { role: 'user', content: 'before' },
      { role: 'tool', tool_call_id: 't1', content: 'done\n\n[Screenshot image: image/png]' },
      { role: 'tool', tool_call_id: 't2', content: '[Screenshot image: image/png]' },
      { role: 'tool', tool_call_id: 't3', content: '(no output)' },
      { role: 'user', content: 'after' },
      {
        role: 'user',
        content: [
          { type: 'text', text: 'Screenshot returned by tool t1:' },
          { type: 'image_url', image_url: { url } },
          { type: 'text', text: 'Additional screenshot returned by tool t2:' },
          { type: 'image_url', image_url: { url } },
        ],
      },
    ]);
  });

  it('sends a 70-character tool id as 64 characters ending in its hash, in call and result', () => {
    const longId = `toolu_${'x'.repeat(64)}`;
    expect(longId).toHaveLength(70);
    const hash = fnv1a32(longId).toString(36);
    const expected = `${longId.slice(0, 63 - hash.length)}_${hash}`;
    const [call, result] = toOpenAiMessages([
      { role: 'assistant', content: [{ type: 'tool_use', id: longId, name: 'f', input: {} }] },
      { role: 'user', content: [{ type: 'tool_result', tool_use_id: longId, content: 'ok' }] },
    ]);
    expect(expected).toHaveLength(64);
    expect(call).toMatchObject({ tool_calls: [{ id: expected }] });
    expect(result).toMatchObject({ tool_call_id: expected });
  });

  it('hashes with 32-bit FNV-1a over UTF-16 code units', () => {
    expect(['', 'a', 'foobar', '\u65e5'].map(fnv1a32)).toEqual([
      0x811c9dc5, 0xe40c292c, 0xbf9cf968, 0x609a9a60,
    ]);
    const longId = `toolu_${'x'.repeat(64)}`;
    expect(createToolCallIdMapper()(longId)).toBe(`toolu_${'x'.repeat(50)}_1pyakwb`);
  });

  it('counts the clash suffix up past results already issued', () => {
    const map = createToolCallIdMapper();
    const first = map(`${'c'.repeat(64)}1`);
    const second = `${first.slice(0, 62)}_2`;
    expect(map(second)).toBe(second);
    expect(map(first)).toBe(`${first.slice(0, 62)}_3`);
  });

  it('keeps mapped ids distinct and stable within a request', () => {
    const map = createToolCallIdMapper();
    const short = 'a'.repeat(64);
    expect(map(short)).toBe(short);
    const first = map(`${'b'.repeat(64)}1`);
    expect(map(`${'b'.repeat(64)}1`)).toBe(first);
    // An id equal to an issued result gets a counter suffix.
    const clash = map(first);
    expect(clash).toHaveLength(64);
    expect(clash.endsWith('_2')).toBe(true);
  });
});
