// Turning a model's window and reserved output into the numbers a turn works with: the prompt
// budget and the sizes at which to compact the conversation, and to what.

import type { ProviderType } from '../providers/provider-types';

export type PromptBudgetSource = 'override' | 'runtime' | 'remote' | 'generated' | 'fallback';

export interface PromptBudget {
  source: PromptBudgetSource;
  sourceDetail: string;
  contextWindowTokens: number;
  reservedOutputTokens: number;
  promptBudgetTokens: number;
  compactAtRatio: number;
  compactToRatio: number;
  compactAtTokens: number;
  compactToTokens: number;
}

export interface BudgetRatios {
  compactAtRatio?: number;
  compactToRatio?: number;
}

export interface WindowChoice {
  source: PromptBudgetSource;
  sourceDetail: string;
  contextWindowTokens: number;
  reservedOutputTokens: number;
}

export const TYPE_FALLBACKS: Record<
  ProviderType,
  { window: number; reserved: number; detail: string }
> = {
  anthropic: { window: 200_000, reserved: 32_768, detail: 'Modern Anthropic fallback' },
  openai: { window: 128_000, reserved: 16_384, detail: 'Modern OpenAI fallback' },
  openrouter: { window: 128_000, reserved: 16_384, detail: 'Modern OpenRouter fallback' },
  ollama: { window: 32_768, reserved: 4_096, detail: 'Balanced Ollama fallback' },
  mlx: { window: 32_768, reserved: 4_096, detail: 'Balanced MLX fallback' },
};

function defaultRatios(promptBudget: number): [number, number] {
  if (promptBudget <= 8_192) return [0.68, 0.46];
  if (promptBudget <= 32_768) return [0.75, 0.55];
  if (promptBudget <= 128_000) return [0.86, 0.62];
  return [0.9, 0.68];
}

function usableRatio(value: number | undefined): value is number {
  return typeof value === 'number' && value > 0 && value < 1;
}

export function finishPromptBudget(choice: WindowChoice, ratios: BudgetRatios = {}): PromptBudget {
  const window = Math.max(1_024, Math.round(choice.contextWindowTokens));
  const reserved = Math.min(
    Math.max(1_024, Math.max(1, Math.round(choice.reservedOutputTokens))),
    Math.max(1, Math.floor(window / 2)),
    Math.max(1, window - 512),
  );
  const promptBudget = Math.max(512, window - reserved);
  const [defaultAt, defaultTo] = defaultRatios(promptBudget);
  const compactAt = usableRatio(ratios.compactAtRatio) ? ratios.compactAtRatio : defaultAt;
  const wantedTo = usableRatio(ratios.compactToRatio) ? ratios.compactToRatio : defaultTo;
  const compactTo = Math.min(wantedTo, compactAt - 0.05);
  return {
    source: choice.source,
    sourceDetail: choice.sourceDetail,
    contextWindowTokens: window,
    reservedOutputTokens: reserved,
    promptBudgetTokens: promptBudget,
    compactAtRatio: compactAt,
    compactToRatio: compactTo,
    compactAtTokens: Math.round(promptBudget * compactAt),
    compactToTokens: Math.round(promptBudget * compactTo),
  };
}
