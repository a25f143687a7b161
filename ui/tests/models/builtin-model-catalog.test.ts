import { describe, expect, it } from 'vitest';
import { BUILTIN_MODEL_CATALOG } from '../../src/models/budget/builtin-model-catalog';
import { lookupBuiltinCatalog } from '../../src/models/budget/context-catalog';

describe('built-in model catalog', () => {
  it('holds 20 Anthropic, 92 OpenAI and 77 OpenRouter models, each key once', () => {
    const perProvider = new Map<string, number>();
    for (const entry of BUILTIN_MODEL_CATALOG.values()) {
      perProvider.set(entry.provider, (perProvider.get(entry.provider) ?? 0) + 1);
    }
    expect(Object.fromEntries(perProvider)).toEqual({ anthropic: 20, openai: 92, openrouter: 77 });
    expect(BUILTIN_MODEL_CATALOG.size).toBe(189);
  });

  it('keys every entry by its provider and lower-case model id', () => {
    for (const [key, entry] of BUILTIN_MODEL_CATALOG) {
      expect(key).toBe(`${entry.provider}:${entry.model.toLowerCase()}`);
    }
  });

  it('keeps fine-tune ids with OpenAI and vendor paths with OpenRouter', () => {
    const entries = [...BUILTIN_MODEL_CATALOG.values()];
    const fineTunes = entries.filter(
      (entry) => entry.provider === 'openai' && entry.model.startsWith('ft:'),
    );
    expect(fineTunes.length).toBeGreaterThan(0);
    for (const entry of entries.filter((each) => each.provider === 'openrouter')) {
      expect(entry.model).toMatch(/^openrouter\/[^/]+\/[^/]+$/);
    }
  });

  it.each([
    ['anthropic', 'claude-3-haiku-20240307', 200_000, 4_096],
    ['anthropic', 'claude-sonnet-4-5', 200_000, 64_000],
    ['anthropic', 'claude-sonnet-4-6', 1_000_000, 64_000],
    ['anthropic', 'claude-opus-4-7', 1_000_000, 128_000],
    ['openai', 'gpt-4o', 128_000, 16_384],
    ['openai', 'gpt-4.1', 1_047_576, 32_768],
    ['openai', 'gpt-5', 272_000, 128_000],
    ['openai', 'o3', 200_000, 100_000],
    ['openai', 'ft:gpt-4o-mini-2024-07-18', 128_000, 16_384],
    ['openrouter', 'openrouter/anthropic/claude-sonnet-4', 1_000_000, 64_000],
  ])('%s %s: %i in, %i out', (provider, model, maxInputTokens, maxOutputTokens) => {
    expect(BUILTIN_MODEL_CATALOG.get(`${provider}:${model}`)).toEqual({
      provider,
      model,
      maxInputTokens,
      maxOutputTokens,
    });
  });

  it.each([
    ['openai', ' GPT-4o ', 'gpt-4o'],
    ['openrouter', 'anthropic/claude-sonnet-4', 'openrouter/anthropic/claude-sonnet-4'],
    ['openrouter', 'openrouter/openai/gpt-4o', 'openrouter/openai/gpt-4o'],
  ])('finds %s %j', (type, asked, model) => {
    expect(lookupBuiltinCatalog(type, asked)?.model).toBe(model);
  });

  it.each([
    ['openai', 'gpt-5.1-codex-max'],
    ['ollama', 'gpt-4o'],
    ['anthropic', 'gpt-4o'],
  ])('has no %s %s', (type, asked) => {
    expect(lookupBuiltinCatalog(type, asked)).toBeNull();
  });
});
