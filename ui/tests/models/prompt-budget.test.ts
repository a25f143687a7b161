import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CONTEXT_CATALOG_STORAGE_KEY,
  lookupDownloadedCatalog,
  reduceModelCatalog,
  refreshModelContextCatalog,
  resetDownloadedCatalog,
} from '../../src/models/budget/context-catalog';
import { finishPromptBudget } from '../../src/models/budget/prompt-budget';
import { resolvePromptBudget } from '../../src/models/budget/resolve-prompt-budget';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import type { FakeHttpAnswer, FakeHttpRequest } from '../support/fake-http-server';
import { providerRecord } from '../support/provider-records';

const provider = (overrides: Partial<ProviderConfig>) =>
  providerRecord({ baseUrl: 'https://api.openai.com', ...overrides });

const json = (value: unknown): FakeHttpAnswer => ({ chunks: [JSON.stringify(value)] });

describe('finishing a budget', () => {
  it.each([
    {
      given: { window: 8_000, reserved: 100, ratios: {} },
      expected: {
        contextWindowTokens: 8_000,
        reservedOutputTokens: 1_024,
        promptBudgetTokens: 6_976,
        compactAtRatio: 0.68,
        compactToRatio: 0.46,
        compactAtTokens: 4_744,
        compactToTokens: 3_209,
      },
    },
    {
      given: { window: 1_500, reserved: 4_096, ratios: {} },
      expected: { contextWindowTokens: 1_500, reservedOutputTokens: 750, promptBudgetTokens: 750 },
    },
    {
      given: { window: 100, reserved: 0, ratios: {} },
      expected: { contextWindowTokens: 1_024, reservedOutputTokens: 512, promptBudgetTokens: 512 },
    },
    {
      given: { window: 128_000, reserved: 16_384, ratios: {} },
      expected: { promptBudgetTokens: 111_616, compactAtRatio: 0.86, compactToRatio: 0.62 },
    },
    {
      given: { window: 1_000_000, reserved: 64_000, ratios: {} },
      expected: { promptBudgetTokens: 936_000, compactAtRatio: 0.9, compactToRatio: 0.68 },
    },
    {
      given: {
        window: 32_768,
        reserved: 4_096,
        ratios: { compactAtRatio: 0.5, compactToRatio: 0.6 },
      },
      expected: { promptBudgetTokens: 28_672, compactAtRatio: 0.5, compactToRatio: 0.45 },
    },
    {
      given: { window: 32_768, reserved: 4_096, ratios: { compactAtRatio: 1, compactToRatio: 0 } },
      expected: { compactAtRatio: 0.75, compactToRatio: 0.55 },
    },
  ])('window $given.window, reserved $given.reserved', ({ given, expected }) => {
    expect(
      finishPromptBudget(
        {
          source: 'override',
          sourceDetail: 'x',
          contextWindowTokens: given.window,
          reservedOutputTokens: given.reserved,
        },
        given.ratios,
      ),
    ).toMatchObject(expected);
  });
});

describe('resolving a budget', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.commands.set('list_managed_local_ai_services', () => []);
    bridge.http.route = () => ({ status: 404, chunks: ['no'] });
    localStorage.clear();
    resetDownloadedCatalog();
  });
  afterEach(() => {
    bridge.uninstall();
    overrideModelEndpoints();
    vi.restoreAllMocks();
  });

  it('takes a custom model override with its ratios before anything else', async () => {
    const budget = await resolvePromptBudget(
      provider({
        metadata: { promptBudget: { contextWindowTokens: 50_000, compactAtRatio: 0.7 } },
        customModels: [
          {
            id: 'm',
            modelId: ' GPT-4o ',
            displayName: null,
            capabilities: [],
            metadata: {
              promptBudget: {
                contextWindowTokens: 8_000,
                reservedOutputTokens: 100,
                compactToRatio: 0.3,
              },
            },
          },
        ],
      }),
      'gpt-4o',
    );
    expect(budget).toMatchObject({
      source: 'override',
      sourceDetail: 'User model override',
      contextWindowTokens: 8_000,
      reservedOutputTokens: 1_024,
      compactAtRatio: 0.7,
      compactToRatio: 0.3,
    });
  });

  it.each([
    {
      given: provider({}),
      model: 'my-unknown',
      expected: ['fallback', 'Modern OpenAI fallback', 128_000, 16_384],
    },
    {
      given: provider({}),
      model: 'gpt-5.1-codex-max',
      expected: ['fallback', 'OpenAI Codex model fallback', 272_000, 128_000],
    },
    {
      given: provider({}),
      model: 'gpt-4.1',
      expected: ['generated', 'Generated provider/model defaults', 1_047_576, 32_768],
    },
    {
      given: provider({ type: 'anthropic' }),
      model: 'claude-sonnet-4-5',
      expected: ['generated', 'Generated provider/model defaults', 200_000, 64_000],
    },
    {
      given: provider({ type: 'openrouter' }),
      model: 'anthropic/claude-sonnet-4',
      expected: ['generated', 'Generated provider/model defaults', 1_000_000, 64_000],
    },
    {
      given: provider({
        metadata: { promptBudget: { contextWindowTokens: 50_000, reservedOutputTokens: 2_000 } },
      }),
      model: 'unknown',
      expected: ['override', 'Provider default', 50_000, 2_000],
    },
    {
      given: provider({ name: 'vLLM', baseUrl: 'http://127.0.0.1:8000' }),
      model: 'm',
      expected: [
        'fallback',
        'OpenAI-compatible local fallback (runtime context unknown)',
        32_768,
        4_096,
      ],
    },
    {
      given: provider({ name: 'Dev Gateway', apiKey: 'k', baseUrl: 'http://localhost:8000' }),
      model: 'm',
      expected: [
        'fallback',
        'OpenAI-compatible proxy fallback (runtime context unknown)',
        64_000,
        8_192,
      ],
    },
    {
      given: provider({ name: 'Something', apiKey: 'k', baseUrl: 'http://127.0.0.1:1234' }),
      model: 'm',
      expected: [
        'fallback',
        'OpenAI-compatible local fallback (runtime context unknown)',
        32_768,
        4_096,
      ],
    },
    {
      given: provider({ type: 'ollama', baseUrl: 'http://127.0.0.1:11434' }),
      model: 'llama3',
      expected: ['fallback', 'Balanced Ollama fallback', 32_768, 4_096],
    },
  ])('$given.name $given.type $given.baseUrl $model', async ({ given, model, expected }) => {
    const budget = await resolvePromptBudget(given, model);
    expect([
      budget.source,
      budget.sourceDetail,
      budget.contextWindowTokens,
      budget.reservedOutputTokens,
    ]).toEqual(expected);
  });

  it('reads the window per slot of a llama.cpp server, and the smallest of its answers', async () => {
    bridge.http.route = (request) => {
      if (request.url.endsWith('/v1/models')) {
        return json({
          data: [
            { id: 'other' },
            { id: 'qwen', status: { args: '--model "/m/a b.gguf" --ctx-size 16384 -np=4' } },
          ],
        });
      }
      if (request.url.endsWith('/props'))
        return json({ default_generation_settings: { params: { n_ctx: 8192 } } });
      // Answering like Ollama too: the llama.cpp answer comes first.
      if (request.url.endsWith('/api/ps'))
        return json({ models: [{ model: 'qwen', context_length: 20_000 }] });
      return { status: 404, chunks: [] };
    };
    const budget = await resolvePromptBudget(
      provider({ name: 'llama', baseUrl: 'http://127.0.0.1:8080/v1' }),
      'qwen',
    );
    expect(budget).toMatchObject({
      source: 'runtime',
      sourceDetail: 'llama.cpp runtime ctx-size 16384 / parallel 4',
      contextWindowTokens: 4_096,
      reservedOutputTokens: 1_024,
    });

    bridge.http.route = (request) =>
      request.url.endsWith('/slots')
        ? json([{ n_ctx: 6000 }, { n_ctx_per_seq: 5000 }])
        : { status: 500, chunks: [] };
    expect(
      await resolvePromptBudget(provider({ baseUrl: 'http://localhost:8080' }), 'x'),
    ).toMatchObject({
      sourceDetail: 'llama.cpp runtime slot context',
      contextWindowTokens: 5_000,
    });
  });

  it.each([
    {
      status: { args: '-np 4', preset: { 'ctx-size': 16_384 } },
      expected: ['llama.cpp runtime ctx-size 16384 / parallel 4', 4_096],
    },
    {
      status: { args: ['--ctx-size=8192'], preset: { parallel: '2' } },
      expected: ['llama.cpp runtime ctx-size 8192 / parallel 2', 4_096],
    },
    {
      status: { args: ['-c', '12000', '--parallel', '3'], preset: { c: 1, np: 1 } },
      expected: ['llama.cpp runtime ctx-size 12000 / parallel 3', 4_000],
    },
    {
      status: { preset: { ctx_size: 9_000 } },
      expected: ['llama.cpp runtime ctx-size 9000', 9_000],
    },
    {
      status: { preset: { c: 9_000, np: 3 } },
      expected: ['llama.cpp runtime ctx-size 9000 / parallel 3', 3_000],
    },
    { status: { preset: { n_ctx: 9_000 } }, expected: ['llama.cpp runtime ctx-size 9000', 9_000] },
    {
      status: { preset: { 'n-ctx': 9_000 } },
      expected: ['llama.cpp runtime ctx-size 9000', 9_000],
    },
  ])('reads the llama.cpp ctx-size and parallel of $status', async ({ status, expected }) => {
    bridge.http.route = (request) =>
      request.url.endsWith('/v1/models')
        ? json({ data: [{ id: 'm', status }] })
        : { status: 404, chunks: [] };
    const budget = await resolvePromptBudget(
      provider({ name: 'llama', baseUrl: 'http://127.0.0.1:8080' }),
      'm',
    );
    expect([budget.sourceDetail, budget.contextWindowTokens]).toEqual(expected);
  });

  it('asks an Ollama server for the running context, then num_ctx, then the model', async () => {
    const answers: Record<string, unknown> = {
      '/api/ps': { models: [{ name: 'llama3', context_length: 12_000 }] },
      '/api/show': {
        parameters: 'stop "<eot>"\nnum_ctx 6144',
        model_info: { 'llama.context_length': 131_072 },
      },
    };
    bridge.http.route = (request) => {
      const path = new URL(request.url).pathname;
      return path in answers ? json(answers[path]) : { status: 404, chunks: [] };
    };
    const ollama = provider({ type: 'ollama', baseUrl: 'http://127.0.0.1:11434' });
    expect(await resolvePromptBudget(ollama, 'llama3')).toMatchObject({
      sourceDetail: 'Ollama-compatible runtime context length',
      contextWindowTokens: 12_000,
    });
    expect(await resolvePromptBudget(ollama, 'other')).toMatchObject({
      sourceDetail: 'Ollama-compatible configured num_ctx',
      contextWindowTokens: 6_144,
    });
    answers['/api/show'] = { model_info: { 'llama.context_length': 131_072 } };
    expect(await resolvePromptBudget(ollama, 'other')).toMatchObject({
      sourceDetail: 'Ollama-compatible model architecture context length',
      contextWindowTokens: 131_072,
      reservedOutputTokens: 4_096,
    });
  });

  it('uses the managed Ollama setting, capped by the model', async () => {
    const service = {
      id: 'local-ai-ollama',
      install_state: 'installed',
      base_url: 'http://localhost:11434/',
      config: { runtime_settings: { context_length: 16_384 } },
      metadata: {},
    };
    bridge.commands.set('list_managed_local_ai_services', () => [service]);
    bridge.http.route = () => json({ model_info: { 'qwen2.context_length': 8_192 } });
    const ollama = provider({
      type: 'ollama',
      baseUrl: 'http://127.0.0.1:11434',
      metadata: { promptBudget: { reservedOutputTokens: 2_000 } },
    });
    expect(await resolvePromptBudget(ollama, 'qwen')).toMatchObject({
      source: 'runtime',
      sourceDetail: 'Managed Ollama context setting capped by model context length',
      contextWindowTokens: 8_192,
      reservedOutputTokens: 2_000,
    });
    service.metadata = { external_endpoint_conflict: true };
    expect((await resolvePromptBudget(ollama, 'qwen')).sourceDetail).toBe(
      'Ollama-compatible model architecture context length',
    );
  });

  it('knows the managed llama.cpp runtime', async () => {
    bridge.commands.set('list_managed_local_ai_services', () => [
      {
        id: 'local-ai-llamacpp',
        runtime_state: 'running',
        health_state: 'healthy',
        process_name: 'vesk-tarn-ai-cpp',
        metadata: null,
      },
    ]);
    expect(
      await resolvePromptBudget(provider({ baseUrl: 'http://127.0.0.1:11454' }), 'any'),
    ).toMatchObject({
      sourceDetail: 'Managed llama.cpp context',
      contextWindowTokens: 32_768,
      reservedOutputTokens: 4_096,
    });
  });

  it.each([
    { change: {}, baseUrl: 'http://127.0.0.1:11454/', managed: true },
    { change: {}, baseUrl: 'http://127.0.0.1:11455', managed: false },
    { change: { runtime_state: 'stopped' }, baseUrl: 'http://127.0.0.1:11454', managed: false },
    { change: { health_state: 'unhealthy' }, baseUrl: 'http://127.0.0.1:11454', managed: false },
    {
      change: { metadata: { external_endpoint_conflict: true } },
      baseUrl: 'http://127.0.0.1:11454',
      managed: false,
    },
    { change: { process_name: 'llama-server' }, baseUrl: 'http://127.0.0.1:11454', managed: false },
    { change: { id: 'local-ai-ollama' }, baseUrl: 'http://127.0.0.1:11454', managed: false },
  ])(
    'takes the managed llama.cpp window only when it is ours: $change at $baseUrl',
    async ({ change, baseUrl, managed }) => {
      bridge.commands.set('list_managed_local_ai_services', () => [
        {
          id: 'local-ai-llamacpp',
          runtime_state: 'running',
          health_state: 'healthy',
          process_name: 'vesk-tarn-ai-cpp',
          metadata: { external_endpoint_conflict: false },
          ...change,
        },
      ]);
      const budget = await resolvePromptBudget(provider({ baseUrl }), 'any');
      expect(budget.sourceDetail).toBe(
        managed
          ? 'Managed llama.cpp context'
          : 'OpenAI-compatible local fallback (runtime context unknown)',
      );
    },
  );

  const ollamaRunningQwen = (request: FakeHttpRequest): FakeHttpAnswer =>
    request.url.endsWith('/api/ps')
      ? json({ models: [{ model: 'qwen', context_length: 20_000 }] })
      : { status: 404, chunks: [] };
  const ollamaUrlsAsked = () =>
    bridge.http.requests
      .map((request) => request.url)
      .filter((url) => url.includes('/api/'))
      .sort();

  it.each([
    { baseUrl: 'http://localhost:8000/v1', root: 'http://localhost:8000' },
    { baseUrl: 'http://[::1]:8000', root: 'http://[::1]:8000' },
  ])(
    'asks a loopback OpenAI-compatible server at $baseUrl like Ollama',
    async ({ baseUrl, root }) => {
      bridge.http.route = ollamaRunningQwen;
      expect(await resolvePromptBudget(provider({ baseUrl }), 'qwen')).toMatchObject({
        source: 'runtime',
        sourceDetail: 'Ollama-compatible runtime context length',
        contextWindowTokens: 20_000,
      });
      expect(ollamaUrlsAsked()).toEqual([`${root}/api/ps`, `${root}/api/show`]);
    },
  );

  it.each([
    provider({ baseUrl: 'http://192.168.1.20:8000' }),
    provider({ baseUrl: 'https://api.openai.com' }),
    provider({ type: 'mlx', baseUrl: 'http://127.0.0.1:11973' }),
  ])('does not ask $type at $baseUrl like Ollama', async (given) => {
    bridge.http.route = ollamaRunningQwen;
    expect((await resolvePromptBudget(given, 'qwen')).source).toBe('fallback');
    expect(ollamaUrlsAsked()).toEqual([]);
  });
});

describe('downloaded model catalog', () => {
  let bridge: FakeBridge;
  const document = {
    sample_spec: { max_input_tokens: 'ignored-not-chat', mode: 'chat' },
    'gpt-4o': {
      litellm_provider: 'openai',
      max_input_tokens: 128_000,
      max_output_tokens: 16_384,
      mode: 'chat',
    },
    'openai/gpt-x': { litellm_provider: 'azure', max_input_tokens: '64000', max_tokens: 4_000 },
    'claude-new': {
      litellm_provider: 'vertex_ai-anthropic_models',
      max_input_tokens: 500_000,
      mode: 'chat',
    },
    'openrouter/vendor/model': { litellm_provider: 'openrouter', max_input_tokens: 100_000 },
    'text-embedding-3': { litellm_provider: 'openai', max_input_tokens: 8_191, mode: 'embedding' },
    'bad-window': { litellm_provider: 'openai', max_input_tokens: 0 },
    'gemini-pro': { litellm_provider: 'gemini', max_input_tokens: 1_000_000 },
    'GPT-4o': { litellm_provider: 'openai', max_input_tokens: 120_000, mode: 'completion' },
  };

  beforeEach(() => {
    bridge = installFakeBridge();
    localStorage.clear();
    resetDownloadedCatalog();
  });
  afterEach(() => {
    bridge.uninstall();
    overrideModelEndpoints();
    vi.restoreAllMocks();
  });

  it('keeps chat models of the three providers, later keys winning', () => {
    expect(reduceModelCatalog(document)).toEqual([
      { provider: 'openai', model: 'GPT-4o', maxInputTokens: 120_000, maxOutputTokens: null },
      { provider: 'openai', model: 'openai/gpt-x', maxInputTokens: 64_000, maxOutputTokens: 4_000 },
      {
        provider: 'anthropic',
        model: 'claude-new',
        maxInputTokens: 500_000,
        maxOutputTokens: null,
      },
      {
        provider: 'openrouter',
        model: 'openrouter/vendor/model',
        maxInputTokens: 100_000,
        maxOutputTokens: null,
      },
    ]);
  });

  it.each([
    { key: 'davinci-x', litellmProvider: ' Text-Completion-OpenAI ', expected: 'openai' },
    { key: 'anthropic/claude-x', litellmProvider: 'bedrock', expected: 'anthropic' },
    { key: 'claude-x', litellmProvider: 'bedrock', expected: undefined },
  ])('takes $key of $litellmProvider as $expected', ({ key, litellmProvider, expected }) => {
    const entries = reduceModelCatalog({
      [key]: { litellm_provider: litellmProvider, max_input_tokens: 1_000 },
    });
    expect(entries[0]?.provider).toBe(expected);
  });

  it('downloads once for concurrent callers, caches, and finds ids with or without prefixes', async () => {
    overrideModelEndpoints({ assetServer: 'https://assets.test' });
    bridge.http.route = () => json(document);
    await Promise.all([refreshModelContextCatalog(), refreshModelContextCatalog()]);
    expect(bridge.http.requests.map((request) => request.url)).toEqual([
      'https://assets.test/app/latest/assets/model_prices_and_context_window.json',
    ]);
    expect(lookupDownloadedCatalog('openai', 'gpt-x')?.maxInputTokens).toBe(64_000);
    expect(lookupDownloadedCatalog('openrouter', 'vendor/model')?.maxInputTokens).toBe(100_000);
    expect(lookupDownloadedCatalog('anthropic', 'anthropic/claude-new')?.maxInputTokens).toBe(
      500_000,
    );
    expect(lookupDownloadedCatalog('ollama', 'gpt-4o')).toBeNull();

    const stored = JSON.parse(localStorage.getItem(CONTEXT_CATALOG_STORAGE_KEY) ?? 'null');
    expect(stored).toMatchObject({ version: 1, fetchedAt: expect.any(Number) });
    expect(stored.entries).toHaveLength(4);

    resetDownloadedCatalog();
    const budget = await resolvePromptBudget(provider({ type: 'anthropic' }), 'claude-new');
    expect(budget).toMatchObject({
      source: 'remote',
      sourceDetail: 'Cached provider/model defaults',
      contextWindowTokens: 500_000,
      reservedOutputTokens: 32_768,
    });
  });

  it('keeps the cache when a download fails or brings nothing, and drops a broken cache', async () => {
    bridge.http.route = () => json(document);
    await refreshModelContextCatalog();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    bridge.http.route = () => ({ sendError: 'offline' });
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new Error('offline too'));
    await refreshModelContextCatalog();
    expect(warn).toHaveBeenCalledWith(
      '[providers] failed to refresh model context catalog',
      expect.anything(),
    );
    bridge.http.route = () => json({});
    await refreshModelContextCatalog();
    expect(lookupDownloadedCatalog('openai', 'gpt-4o')?.maxInputTokens).toBe(120_000);

    localStorage.setItem(
      CONTEXT_CATALOG_STORAGE_KEY,
      JSON.stringify({ version: 2, fetchedAt: 1, entries: [] }),
    );
    resetDownloadedCatalog();
    expect(lookupDownloadedCatalog('openai', 'gpt-4o')).toBeNull();
    expect(localStorage.getItem(CONTEXT_CATALOG_STORAGE_KEY)).toBeNull();
  });

  it('falls back to the webview fetch when the shell cannot download', async () => {
    overrideModelEndpoints({ assetServer: 'https://assets.test' });
    bridge.http.route = () => ({ sendError: 'not allowed on the configured scope' });
    const webviewFetch = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue(new Response(JSON.stringify(document)));
    await refreshModelContextCatalog();
    expect(webviewFetch).toHaveBeenCalledExactlyOnceWith(
      'https://assets.test/app/latest/assets/model_prices_and_context_window.json',
    );
    expect(lookupDownloadedCatalog('openai', 'gpt-4o')?.maxInputTokens).toBe(120_000);
  });

  it('ignores stored entries that are not well formed and keeps the rest', () => {
    const good = { provider: 'openai', model: 'good', maxInputTokens: 9_000, maxOutputTokens: 10 };
    const malformed = [
      null,
      'text',
      { ...good, model: 42 },
      { ...good, model: 'no-window', maxInputTokens: 0 },
      { ...good, model: 'bad-output', maxOutputTokens: 'many' },
    ];
    const stored = JSON.stringify({ version: 1, fetchedAt: 1, entries: [...malformed, good] });
    localStorage.setItem(CONTEXT_CATALOG_STORAGE_KEY, stored);
    expect(lookupDownloadedCatalog('openai', 'good')).toEqual(good);
    for (const model of ['42', 'no-window', 'bad-output']) {
      expect(lookupDownloadedCatalog('openai', model)).toBeNull();
    }
    expect(localStorage.getItem(CONTEXT_CATALOG_STORAGE_KEY)).toBe(stored);
  });
});
