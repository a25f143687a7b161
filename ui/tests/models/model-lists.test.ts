import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import {
  getVisionSupport,
  supportsStructuredOutput,
  visionCapabilities,
} from '../../src/models/lists/model-capabilities';
import {
  MODEL_LIST_STORAGE_PREFIX,
  isStale,
  readCachedModelList,
  writeCachedModelList,
} from '../../src/models/lists/model-list-cache';
import {
  ModelListLoader,
  listProviderModels,
  type ModelListState,
} from '../../src/models/lists/model-list-loader';
import {
  readDefaultModel,
  resolveComposerModel,
  setDefaultModel,
  VIRTUAL_PROVIDER_ID,
} from '../../src/models/lists/model-selection';
import type { CustomModel, ProviderConfig } from '../../src/models/providers/provider-types';
import { connectTestModelsData, openModelsTestDb } from '../support/models-db';
import { providerRecord } from '../support/provider-records';

const provider = (overrides: Partial<ProviderConfig> = {}) =>
  providerRecord({ id: 'p1', ...overrides });

const custom = (
  modelId: string,
  capabilities: string[] = [],
  extra: Partial<CustomModel> = {},
): CustomModel => ({
  id: `id-${modelId}`,
  modelId,
  displayName: null,
  capabilities,
  metadata: null,
  ...extra,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('cached model lists', () => {
  beforeEach(() => localStorage.clear());

  it('keeps a clean list per provider and voids it when the base URL or type changes', () => {
    writeCachedModelList(provider(), [' b ', 'a', '', 'b'], 1_000);
    expect(readCachedModelList(provider())).toEqual({
      version: 1,
      providerSignature: 'openai|https://api.test',
      models: ['a', 'b'],
      fetchedAt: 1_000,
      ttlMs: 900_000,
    });
    expect(readCachedModelList(provider({ baseUrl: 'https://other.test' }))).toBeNull();
    expect(localStorage.getItem(`${MODEL_LIST_STORAGE_PREFIX}:p1`)).toBeNull();
  });

  it.each([
    '{broken',
    '{"version":2}',
    '{"version":1,"providerSignature":"openai|https://api.test","models":"x","fetchedAt":1,"ttlMs":1}',
  ])('removes the broken entry %s', (text) => {
    localStorage.setItem(`${MODEL_LIST_STORAGE_PREFIX}:p1`, text);
    expect(readCachedModelList(provider())).toBeNull();
    expect(localStorage.getItem(`${MODEL_LIST_STORAGE_PREFIX}:p1`)).toBeNull();
  });

  it('keeps remote lists 15 minutes and local ones one minute', () => {
    writeCachedModelList(provider({ id: 'r' }), ['a'], 0);
    writeCachedModelList(provider({ id: 'l', type: 'ollama' }), ['a'], 0);
    const remote = readCachedModelList(provider({ id: 'r' }))!;
    const local = readCachedModelList(provider({ id: 'l', type: 'ollama' }))!;
    expect([isStale(remote, 900_000), isStale(remote, 900_001)]).toEqual([false, true]);
    expect([isStale(local, 60_000), isStale(local, 60_001)]).toEqual([false, true]);
  });

  it('lists through the cache, falling back to it when the provider fails', async () => {
    const calls: string[] = [];
    const listing = (result: string[] | Error) => async (given: ProviderConfig) => {
      calls.push(given.id);
      if (result instanceof Error) throw result;
      return result;
    };
    const withCustom = provider({ customModels: [custom('mine')] });
    await expect(
      listProviderModels(withCustom, { listModels: listing(new Error('down')) }),
    ).rejects.toThrow('down');
    expect(await listProviderModels(withCustom, { listModels: listing(['x', 'a']) })).toEqual([
      'a',
      'mine',
      'x',
    ]);
    expect(await listProviderModels(withCustom, { listModels: listing(['never']) })).toEqual([
      'a',
      'mine',
      'x',
    ]);
    expect(
      await listProviderModels(withCustom, {
        bypassCache: true,
        listModels: listing(new Error('down')),
      }),
    ).toEqual(['a', 'mine', 'x']);
    expect(calls).toHaveLength(3);
  });
});

describe('loading a list for a screen', () => {
  beforeEach(() => localStorage.clear());

  it('offers the custom models of a failing server, marked unavailable', async () => {
    const states: ModelListState[] = [];
    const loader = new ModelListLoader(
      provider({ customModels: [custom('my-model')] }),
      (state) => states.push(state),
      async () => {
        throw new Error('Cannot connect');
      },
    );
    expect(loader.state).toMatchObject({ models: ['my-model'], isCached: false });
    await loader.load();
    expect(states[0]).toMatchObject({ isLoading: false, isRefreshing: true });
    expect(loader.state).toMatchObject({
      models: ['my-model'],
      error: 'Cannot connect',
      isAvailable: false,
      isRefreshing: false,
    });
  });

  it('shows the cache at once and fetches only when it is empty, stale or forced', async () => {
    writeCachedModelList(provider(), ['cached']);
    let fetched = 0;
    const loader = new ModelListLoader(
      provider(),
      () => undefined,
      async () => {
        fetched++;
        return ['fresh'];
      },
    );
    expect(loader.state).toMatchObject({ models: ['cached'], isCached: true });
    await loader.load();
    expect(fetched).toBe(0);
    await loader.load(true);
    expect(loader.state).toMatchObject({
      models: ['fresh'],
      isCached: false,
      isAvailable: true,
      error: null,
    });
  });

  it('ignores the answer of an earlier load that arrives last', async () => {
    const answers = [deferred<string[]>(), deferred<string[]>()];
    let call = 0;
    const loader = new ModelListLoader(
      provider(),
      () => undefined,
      () => answers[call++]!.promise,
    );
    const first = loader.load(true);
    const second = loader.load(true);
    expect(loader.state.isLoading).toBe(true);
    answers[1]!.resolve(['new']);
    await second;
    answers[0]!.resolve(['old']);
    await first;
    expect(loader.state.models).toEqual(['new']);
    expect(readCachedModelList(provider())?.models).toEqual(['new']);
  });
});

describe('model capabilities', () => {
  it.each([
    ['llava-13b', 'supported'],
    ['gpt-4o-mini', 'supported'],
    ['claude-sonnet-4-5', 'supported'],
    ['claude-3-5-haiku-latest', 'supported'],
    ['o3-mini', 'supported'],
    ['qwen2.5-vl:7b', 'supported'],
    ['minicpm-v', 'supported'],
    ['llama3.2-vision', 'supported'],
    ['gemini-2.5-pro', 'supported'],
    ['text-embedding-3-small', 'unsupported'],
    ['whisper-1', 'unsupported'],
    ['gpt-oss-20b', 'unsupported'],
    ['bge-reranker', 'unsupported'],
    ['nomic-embed-text', 'unknown'],
    ['mistral-small', 'unknown'],
    ['photo3', 'unknown'],
  ])('%s reads images: %s', (model, support) => {
    expect(getVisionSupport(provider(), model)).toBe(support);
  });

  it('trusts a custom model entry over the name', () => {
    const withModels = provider({
      customModels: [
        custom('gpt-4o', ['tools']),
        custom('plain', ['Vision']),
        custom('other', ['mm'], { displayName: 'Nice' }),
      ],
    });
    expect(getVisionSupport(withModels, 'gpt-4o')).toBe('unsupported');
    expect(getVisionSupport(withModels, 'id-plain')).toBe('supported');
    expect(getVisionSupport(withModels, 'Nice')).toBe('supported');
    expect(getVisionSupport(null, 'gpt-4o')).toBe('unknown');
    expect(getVisionSupport(withModels, '')).toBe('unknown');
    expect(visionCapabilities('supported')).toEqual(['image_input', 'computer_use_images']);
    expect(visionCapabilities('unknown')).toEqual([]);
  });

  it.each([
    ['openai', [], true],
    ['openrouter', [], false],
    ['openrouter', ['Structured Output'], true],
    ['mlx', ['json_schema'], true],
    ['mlx', ['responseformat'], true],
    ['mlx', ['json'], false],
    ['anthropic', ['structured-output'], false],
    ['ollama', ['json-schema'], false],
  ] as const)(
    '%s with capabilities %j offers structured output: %s',
    (type, capabilities, expected) => {
      const given = provider({ type, customModels: [custom(' M ', [...capabilities])] });
      expect(supportsStructuredOutput(given, 'm')).toBe(expected);
    },
  );
});

describe('model selection', () => {
  afterEach(() => connectModelsData(null));

  it('takes the first choice whose provider exists and is shown', () => {
    const providers = [provider({ id: 'shown' }), provider({ id: 'hidden', hidden: true })];
    expect(
      resolveComposerModel(providers, {
        selection: { providerId: 'gone', model: 'm' },
        conversation: { providerId: null, model: null },
        defaultModel: { providerId: 'hidden', model: 'm' },
        lastSelectedModel: { providerId: 'shown', model: 'last' },
      }),
    ).toEqual({ providerId: 'shown', model: 'last' });
    expect(
      resolveComposerModel(providers, {
        selection: { providerId: VIRTUAL_PROVIDER_ID, model: 'auto' },
      }),
    ).toEqual({
      providerId: VIRTUAL_PROVIDER_ID,
      model: 'auto',
    });
    expect(
      resolveComposerModel(providers, { defaultModel: { providerId: 'hidden', model: 'm' } }),
    ).toBeNull();
  });

  it('stores and clears the default model', async () => {
    connectTestModelsData(openModelsTestDb());
    expect(await readDefaultModel()).toBeNull();
    await setDefaultModel({ providerId: 'p', model: 'm' });
    expect(await readDefaultModel()).toEqual({ providerId: 'p', model: 'm' });
    await setDefaultModel(null);
    expect(await readDefaultModel()).toBeNull();
  });
});
