import { afterEach, describe, expect, it } from 'vitest';
import { maskSecret } from '../../src/data/secrets';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import {
  canSaveDraft,
  changeDraftOption,
  draftFromProvider,
  draftProblems,
  draftToRecord,
  newProviderDraft,
  prefilledDraft,
  type ProviderDraft,
} from '../../src/models/providers/provider-draft';
import { localRuntimeOf, normalizeLocalBaseUrl } from '../../src/models/providers/provider-types';
import { providerSubtitle } from '../../src/models/providers/ProviderList';
import { setupOption, setupOptionOf } from '../../src/models/providers/setup-options';
import { providerRecord as provider } from '../support/provider-records';

describe('provider values', () => {
  it.each([
    ['', ''],
    ['abc', 'abc****'],
    ['  abcdefgh  ', 'abcd****'],
    ['abcdefghi', 'abcd****fghi'],
    ['sk-ant-0123456789wxyz', 'sk-a****wxyz'],
  ])('masks %j as %j', (key, masked) => {
    expect(maskSecret(key)).toBe(masked);
  });

  it.each([
    ['ollama', ' http://localhost:11434/ ', 'http://127.0.0.1:11434'],
    ['mlx', 'http://[::1]:11973//', 'http://127.0.0.1:11973'],
    ['openai', 'http://user@LOCALHOST:8080/v1', 'http://user@127.0.0.1:8080/v1'],
    ['openai', 'http://localhost.example.com', 'http://localhost.example.com'],
    ['anthropic', 'http://localhost:9000/', 'http://localhost:9000'],
    ['ollama', 'not a url/', 'not a url'],
  ])('normalises a %s base URL %j to %j', (type, url, expected) => {
    expect(normalizeLocalBaseUrl(type, url)).toBe(expected);
  });

  it('names the local runtime of a provider', () => {
    expect(localRuntimeOf(provider({ type: 'ollama' }))).toBe('ollama');
    expect(localRuntimeOf(provider({ type: 'mlx' }))).toBe('mlx');
    expect(localRuntimeOf(provider({ baseUrl: 'http://127.0.0.1:11454/' }))).toBe('llamacpp');
    expect(localRuntimeOf(provider({}))).toBeNull();
  });
});

describe('setup options', () => {
  afterEach(() => overrideModelEndpoints());

  it.each([
    [{ type: 'anthropic' as const }, 'anthropic'],
    [{ metadata: { providerPreset: 'opencode-go' } }, 'opencode-go'],
    [{ metadata: { providerPreset: 'unknown' } }, 'openai'],
    [{ baseUrl: 'http://localhost:3939/v1/' }, 'vesk-trellin'],
    [{ baseUrl: 'http://127.0.0.1:3939/api' }, 'openai'],
  ])('shows %j as %s', (overrides, option) => {
    expect(setupOptionOf(provider(overrides)).id).toBe(option);
  });

  it('refuses unknown types and options with their texts', () => {
    expect(() => setupOptionOf(provider({ type: 'gemini' as never }))).toThrow(
      'Unsupported provider type: gemini',
    );
    expect(() => setupOption('nope')).toThrow('Unsupported provider setup option: nope');
  });

  it('lists masked keys, or the base URL where the option asks for none', () => {
    overrideModelEndpoints({ opencodeService: 'https://opencode.test' });
    expect(providerSubtitle(provider({ apiKey: 'sk-0123456789' }))).toBe('sk-0****6789');
    expect(providerSubtitle(provider({}))).toBe('https://api.test');
    expect(
      providerSubtitle(
        provider({ type: 'ollama', apiKey: 'x', baseUrl: 'http://127.0.0.1:11434' }),
      ),
    ).toBe('http://127.0.0.1:11434');
    expect(providerSubtitle(provider({ metadata: { providerPreset: 'opencode-zen' } }))).toBe(
      'API key not set',
    );
    expect(
      providerSubtitle(
        provider({ metadata: { providerPreset: 'opencode-zen' }, apiKey: 'abcdefgh' }),
      ),
    ).toBe('abcd****');
  });
});

describe('provider form rules', () => {
  it('starts as Anthropic with its default address', () => {
    expect(newProviderDraft()).toMatchObject({
      optionId: 'anthropic',
      name: '',
      apiKey: '',
      baseUrl: 'https://api.anthropic.com',
    });
  });

  it('renames a default name when switching to Ollama, but keeps a typed one', () => {
    const openAi: ProviderDraft = {
      ...newProviderDraft(),
      optionId: 'openai',
      name: 'OpenAI',
      baseUrl: 'https://api.openai.com',
      apiKey: 'sk-1',
    };
    expect(changeDraftOption(openAi, 'ollama')).toMatchObject({
      optionId: 'ollama',
      name: 'Local AI',
      baseUrl: 'http://127.0.0.1:11434',
      apiKey: '',
    });
    expect(
      changeDraftOption({ ...openAi, name: 'Work', baseUrl: 'https://proxy.test' }, 'ollama'),
    ).toMatchObject({
      name: 'Work',
      baseUrl: 'https://proxy.test',
    });
  });

  it('records presets in the metadata and replaces an address the previous option hid', () => {
    const zen = changeDraftOption(
      { ...newProviderDraft(), metadata: { other: 1 } },
      'opencode-zen',
    );
    expect(zen.metadata).toEqual({ other: 1, providerPreset: 'opencode-zen' });
    expect(zen.baseUrl).toBe('https://opencode.ai/zen');
    const back = changeDraftOption({ ...zen, baseUrl: 'https://typed.test' }, 'openai');
    expect(back.metadata).toEqual({ other: 1 });
    expect(back.baseUrl).toBe('https://api.openai.com');
    expect(changeDraftOption(newProviderDraft(), 'vesk-trellin').metadata).toEqual({
      providerPreset: 'vesk-trellin',
    });
  });

  it('needs a name, a base URL, a required key and custom model ids', () => {
    const blank: ProviderDraft = {
      ...newProviderDraft(),
      optionId: 'vesk-trellin',
      name: ' ',
      baseUrl: '',
      customModels: [
        {
          modelId: 'ok',
          displayName: '',
          capabilities: [],
          metadata: null,
          contextWindowTokens: '',
          reservedOutputTokens: '',
        },
        {
          modelId: '  ',
          displayName: '',
          capabilities: [],
          metadata: null,
          contextWindowTokens: '',
          reservedOutputTokens: '',
        },
      ],
    };
    expect(draftProblems(blank)).toEqual({
      name: 'Required',
      baseUrl: 'Required',
      apiKey: 'Required',
      customModels: [1],
    });
    expect(canSaveDraft(blank)).toBe(false);
    const hidden = {
      ...newProviderDraft(),
      optionId: 'opencode-go' as const,
      name: 'Go',
      baseUrl: '',
    };
    expect(canSaveDraft(hidden)).toBe(true);
  });

  it.each([
    ['localhost:11434', false],
    ['file:///tmp/models', false],
    ['http://', false],
    [' http://127.0.0.1:11434/v1 ', true],
    ['https://api.example.com', true],
  ])('takes %j as a base URL: %s', (baseUrl, usable) => {
    const draft = { ...newProviderDraft(), name: 'Custom', baseUrl };
    expect(draftProblems(draft).baseUrl).toBe(
      usable ? undefined : 'Enter a full address starting with http:// or https://',
    );
    expect(canSaveDraft(draft)).toBe(usable);
  });

  it('saves trimmed values, unique custom models and budgets', () => {
    const record = draftToRecord({
      ...newProviderDraft(),
      optionId: 'opencode-go',
      name: ' Go ',
      apiKey: ' key ',
      baseUrl: 'ignored',
      metadata: {
        providerPreset: 'opencode-go',
        promptBudget: { compactAtRatio: 0.5, reservedOutputTokens: 9 },
      },
      budget: { contextWindowTokens: '64000', reservedOutputTokens: '' },
      customModels: [
        {
          modelId: ' a ',
          displayName: ' A ',
          capabilities: [],
          metadata: null,
          contextWindowTokens: '8000',
          reservedOutputTokens: 'x',
        },
        {
          modelId: 'a',
          displayName: 'again',
          capabilities: [],
          metadata: null,
          contextWindowTokens: '',
          reservedOutputTokens: '',
        },
        {
          modelId: 'b',
          displayName: '  ',
          capabilities: ['tools'],
          metadata: null,
          contextWindowTokens: '',
          reservedOutputTokens: '',
        },
      ],
    });
    expect(record.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(record).toMatchObject({
      name: 'Go',
      type: 'openai',
      apiKey: 'key',
      baseUrl: 'https://opencode.ai/zen/go',
      hidden: false,
      metadata: {
        providerPreset: 'opencode-go',
        promptBudget: { compactAtRatio: 0.5, contextWindowTokens: 64000 },
      },
      customModels: [
        {
          modelId: 'a',
          displayName: 'A',
          capabilities: [],
          metadata: { promptBudget: { contextWindowTokens: 8000 } },
        },
        { modelId: 'b', displayName: null, capabilities: ['tools'], metadata: null },
      ],
    });
  });

  it('starts from what a caller fills in ahead', () => {
    expect(prefilledDraft({ type: 'openai', name: 'OpenAI Compatible' })).toMatchObject({
      optionId: 'openai',
      name: 'OpenAI Compatible',
      baseUrl: 'https://api.openai.com',
      metadata: null,
    });
    expect(prefilledDraft({ type: 'openai' })).toMatchObject({
      optionId: 'openai',
      name: 'OpenAI',
      baseUrl: 'https://api.openai.com',
    });
    expect(prefilledDraft({ optionId: 'opencode-go' })).toMatchObject({
      optionId: 'opencode-go',
      name: 'OpenCode Go',
      baseUrl: 'https://opencode.ai/zen/go',
      metadata: { providerPreset: 'opencode-go' },
    });
    expect(prefilledDraft({})).toEqual(newProviderDraft());
  });

  it('edits a stored provider as it was saved', () => {
    const stored = provider({
      metadata: { promptBudget: { contextWindowTokens: 32000 } },
      customModels: [
        { id: 'm1', modelId: 'x', displayName: null, capabilities: [], metadata: null },
      ],
    });
    const draft = draftFromProvider(stored);
    expect(draft).toMatchObject({
      id: 'p',
      optionId: 'openai',
      budget: { contextWindowTokens: '32000', reservedOutputTokens: '' },
    });
    expect(draftToRecord(draft)).toMatchObject({
      id: 'p',
      metadata: stored.metadata,
      customModels: [{ id: 'm1', modelId: 'x' }],
    });
  });
});
