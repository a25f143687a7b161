// Context windows and output limits of well-known hosted models, for when the downloaded catalog
// is not there yet. Each row: model id, input window, output limit.

export type CatalogProvider = 'anthropic' | 'openai' | 'openrouter';

export interface ModelCatalogEntry {
  provider: CatalogProvider;
  model: string;
  maxInputTokens: number;
  maxOutputTokens: number | null;
}

type Row = [model: string, maxInputTokens: number, maxOutputTokens: number];

const ANTHROPIC: Row[] = [
  ['claude-3-haiku-20240307', 200_000, 4_096],
  ['claude-3-opus-20240229', 200_000, 4_096],
  ['claude-3-opus-latest', 200_000, 4_096],
  ['claude-3-sonnet-20240229', 200_000, 4_096],
  ['claude-3-5-haiku-20241022', 200_000, 8_192],
  ['claude-3-5-haiku-latest', 200_000, 8_192],
  ['claude-3-5-sonnet-20240620', 200_000, 8_192],
  ['claude-3-5-sonnet-20241022', 200_000, 8_192],
  ['claude-3-5-sonnet-latest', 200_000, 8_192],
  ['claude-3-7-sonnet-20250219', 200_000, 128_000],
  ['claude-3-7-sonnet-latest', 200_000, 128_000],
  ['claude-sonnet-4-20250514', 1_000_000, 64_000],
  ['claude-opus-4-20250514', 200_000, 32_000],
  ['claude-opus-4-1', 200_000, 32_000],
  ['claude-opus-4-1-20250805', 200_000, 32_000],
  ['claude-sonnet-4-5', 200_000, 64_000],
  ['claude-sonnet-4-5-20250929', 200_000, 64_000],
  ['claude-haiku-4-5', 200_000, 64_000],
  ['claude-haiku-4-5-20251001', 200_000, 64_000],
  ['claude-opus-4-5', 200_000, 64_000],
  ['claude-sonnet-4-6', 1_000_000, 64_000],
  ['claude-opus-4-7', 1_000_000, 128_000],
];

const OPENAI: Row[] = [
  ['gpt-3.5-turbo', 16_385, 4_096],
  ['gpt-3.5-turbo-0125', 16_385, 4_096],
  ['gpt-4', 8_192, 4_096],
  ['gpt-4-0613', 8_192, 4_096],
  ['gpt-4-32k', 32_768, 4_096],
  ['gpt-4-turbo', 128_000, 4_096],
  ['gpt-4-turbo-2024-04-09', 128_000, 4_096],
  ['gpt-4o', 128_000, 16_384],
  ['gpt-4o-2024-05-13', 128_000, 4_096],
  ['gpt-4o-2024-08-06', 128_000, 16_384],
  ['gpt-4o-2024-11-20', 128_000, 16_384],
  ['chatgpt-4o-latest', 128_000, 4_096],
  ['gpt-4o-mini', 128_000, 16_384],
  ['gpt-4o-mini-2024-07-18', 128_000, 16_384],
  ['gpt-4.1', 1_047_576, 32_768],
  ['gpt-4.1-2025-04-14', 1_047_576, 32_768],
  ['gpt-4.1-mini', 1_047_576, 32_768],
  ['gpt-4.1-nano', 1_047_576, 32_768],
  ['gpt-4.5-preview', 128_000, 16_384],
  ['o1', 200_000, 100_000],
  ['o1-mini', 128_000, 65_536],
  ['o1-preview', 128_000, 32_768],
  ['o3', 200_000, 100_000],
  ['o3-mini', 200_000, 100_000],
  ['o4-mini', 200_000, 100_000],
  ['gpt-5', 272_000, 128_000],
  ['gpt-5-mini', 272_000, 128_000],
  ['gpt-5-nano', 272_000, 128_000],
  ['gpt-5-chat-latest', 128_000, 16_384],
  ['gpt-5-codex', 272_000, 128_000],
  ['gpt-5.1', 272_000, 128_000],
  ['ft:gpt-3.5-turbo', 16_385, 4_096],
  ['ft:gpt-4o-2024-08-06', 128_000, 16_384],
  ['ft:gpt-4o-mini-2024-07-18', 128_000, 16_384],
];

const OPENROUTER: Row[] = [
  ['openrouter/anthropic/claude-3.5-sonnet', 200_000, 8_192],
  ['openrouter/anthropic/claude-3.7-sonnet', 200_000, 128_000],
  ['openrouter/anthropic/claude-sonnet-4', 1_000_000, 64_000],
  ['openrouter/anthropic/claude-opus-4', 200_000, 32_000],
  ['openrouter/openai/gpt-4o', 128_000, 16_384],
  ['openrouter/openai/gpt-4o-mini', 128_000, 16_384],
  ['openrouter/openai/gpt-4.1', 1_047_576, 32_768],
  ['openrouter/openai/o3', 200_000, 100_000],
  ['openrouter/openai/gpt-5', 272_000, 128_000],
];

function entries(provider: CatalogProvider, rows: Row[]): [string, ModelCatalogEntry][] {
  return rows.map(([model, maxInputTokens, maxOutputTokens]) => [
    `${provider}:${model.toLowerCase()}`,
    { provider, model, maxInputTokens, maxOutputTokens },
  ]);
}

/** Keyed "{provider}:{model in lower case}". */
export const BUILTIN_MODEL_CATALOG: ReadonlyMap<string, ModelCatalogEntry> = new Map([
  ...entries('anthropic', ANTHROPIC),
  ...entries('openai', OPENAI),
  ...entries('openrouter', OPENROUTER),
]);
