// Where a model's window comes from, in order: the user's overrides, the local runtime itself,
// the downloaded catalog, the built-in catalog, and fallbacks by kind of endpoint.

import {
  MANAGED_LLAMACPP_BASE_URL,
  trimTrailingSlashes,
  type ProviderConfig,
} from '../providers/provider-types';
import { lookupBuiltinCatalog, lookupDownloadedCatalog } from './context-catalog';
import {
  finishPromptBudget,
  TYPE_FALLBACKS,
  type BudgetRatios,
  type PromptBudget,
  type WindowChoice,
} from './prompt-budget';
import {
  isLoopbackUrl,
  probeLlamaCpp,
  probeManagedLlamaCpp,
  probeManagedOllama,
  probeOllamaCompatible,
  type ProbeResult,
} from './runtime-probes';

interface BudgetOverride extends BudgetRatios {
  contextWindowTokens?: number;
  reservedOutputTokens?: number;
}

function overrideOf(metadata: Record<string, unknown> | null | undefined): BudgetOverride {
  const budget = metadata?.promptBudget;
  if (!budget || typeof budget !== 'object') return {};
  const override: BudgetOverride = {};
  for (const key of [
    'contextWindowTokens',
    'reservedOutputTokens',
    'compactAtRatio',
    'compactToRatio',
  ] as const) {
    const value = (budget as Record<string, unknown>)[key];
    if (typeof value === 'number' && Number.isFinite(value) && value > 0) override[key] = value;
  }
  return override;
}

const PROXY_WORDS = ['proxy', 'gateway', 'openai cli'];
const RUNTIME_WORDS = [
  'llama',
  'llama.cpp',
  'llamacpp',
  'local ai',
  'local-ai',
  'local model',
  'lm studio',
  'lmstudio',
  'mlx',
  'vllm',
  'kobold',
  'text generation',
  'tgi',
  'tabby',
];
const RUNTIME_PORTS = new Set(['11434', '11973', '1234']);

/** For a loopback OpenAI-compatible provider: a model runtime, or a proxy to a remote service. */
export function classifyLoopbackEndpoint(provider: ProviderConfig): 'runtime' | 'proxy' | null {
  if (provider.type !== 'openai' || !isLoopbackUrl(provider.baseUrl)) return null;
  const name = provider.name.toLowerCase();
  if (PROXY_WORDS.some((word) => name.includes(word))) return 'proxy';
  if (RUNTIME_WORDS.some((word) => name.includes(word))) return 'runtime';
  if (trimTrailingSlashes(provider.baseUrl) === MANAGED_LLAMACPP_BASE_URL) return 'runtime';
  if (RUNTIME_PORTS.has(new URL(provider.baseUrl).port)) return 'runtime';
  return provider.apiKey.trim() !== '' ? 'proxy' : 'runtime';
}

const CODEX_MODEL = /^gpt-\d+(\.\d+)?-codex(-|$)/;

interface Overrides {
  model: BudgetOverride;
  provider: BudgetOverride;
  /** The user's reserved output: the model's, else the provider's. */
  reserved: number | undefined;
}

/** Asks the local runtimes behind a provider for a model's window; null when none knows it. */
export type RuntimeWindowProbe = (
  provider: ProviderConfig,
  modelId: string,
) => Promise<ProbeResult | null>;

/**
 * The runtimes are asked all at once, as each answer costs round trips while the page renders
 * the send; the first in this order that knows the window wins.
 */
export async function probeRuntimeWindow(
  provider: ProviderConfig,
  modelId: string,
): Promise<ProbeResult | null> {
  const probes = [
    probeManagedOllama(provider, modelId),
    probeLlamaCpp(provider, modelId),
    probeManagedLlamaCpp(provider),
    probeOllamaCompatible(provider, modelId),
  ];
  for (const probe of probes) {
    const probed = await probe;
    if (probed) return probed;
  }
  return null;
}

async function chooseWindow(
  provider: ProviderConfig,
  modelId: string,
  overrides: Overrides,
  probe: RuntimeWindowProbe,
): Promise<WindowChoice> {
  const fallback = TYPE_FALLBACKS[provider.type];
  const { model: modelOverride, provider: providerOverride, reserved } = overrides;

  if (modelOverride.contextWindowTokens) {
    return {
      source: 'override',
      sourceDetail: 'User model override',
      contextWindowTokens: modelOverride.contextWindowTokens,
      reservedOutputTokens: reserved ?? fallback.reserved,
    };
  }

  const probed = await probe(provider, modelId);
  if (probed) {
    return {
      source: 'runtime',
      sourceDetail: probed.sourceDetail,
      contextWindowTokens: probed.contextWindowTokens,
      reservedOutputTokens: reserved ?? probed.reservedOutputTokens ?? fallback.reserved,
    };
  }

  for (const [source, entry, detail] of [
    ['remote', lookupDownloadedCatalog(provider.type, modelId), 'Cached provider/model defaults'],
    [
      'generated',
      lookupBuiltinCatalog(provider.type, modelId),
      'Generated provider/model defaults',
    ],
  ] as const) {
    if (entry) {
      return {
        source,
        sourceDetail: detail,
        contextWindowTokens: entry.maxInputTokens,
        reservedOutputTokens: reserved ?? entry.maxOutputTokens ?? fallback.reserved,
      };
    }
  }

  if (provider.type === 'openai' && CODEX_MODEL.test(modelId.trim().toLowerCase())) {
    return {
      source: 'fallback',
      sourceDetail: 'OpenAI Codex model fallback',
      contextWindowTokens: 272_000,
      reservedOutputTokens: reserved ?? 128_000,
    };
  }
  if (providerOverride.contextWindowTokens) {
    return {
      source: 'override',
      sourceDetail: 'Provider default',
      contextWindowTokens: providerOverride.contextWindowTokens,
      reservedOutputTokens: reserved ?? fallback.reserved,
    };
  }
  const loopback = classifyLoopbackEndpoint(provider);
  if (loopback === 'runtime') {
    return {
      source: 'fallback',
      sourceDetail: 'OpenAI-compatible local fallback (runtime context unknown)',
      contextWindowTokens: 32_768,
      reservedOutputTokens: reserved ?? 4_096,
    };
  }
  if (loopback === 'proxy') {
    return {
      source: 'fallback',
      sourceDetail: 'OpenAI-compatible proxy fallback (runtime context unknown)',
      contextWindowTokens: 64_000,
      reservedOutputTokens: reserved ?? 8_192,
    };
  }
  return {
    source: 'fallback',
    sourceDetail: fallback.detail,
    contextWindowTokens: fallback.window,
    reservedOutputTokens: reserved ?? fallback.reserved,
  };
}

/** The budget of one model of a provider. Always answers; probes that fail are skipped. */
export async function resolvePromptBudget(
  provider: ProviderConfig,
  modelId: string,
  probe: RuntimeWindowProbe = probeRuntimeWindow,
): Promise<PromptBudget> {
  const id = modelId.trim().toLowerCase();
  const customModel = provider.customModels.find(
    (model) => model.modelId.trim().toLowerCase() === id,
  );
  const model = overrideOf(customModel?.metadata);
  const fromProvider = overrideOf(provider.metadata);
  const overrides = {
    model,
    provider: fromProvider,
    reserved: model.reservedOutputTokens ?? fromProvider.reservedOutputTokens,
  };
  const choice = await chooseWindow(provider, modelId, overrides, probe);
  return finishPromptBudget(choice, {
    compactAtRatio: model.compactAtRatio ?? fromProvider.compactAtRatio,
    compactToRatio: model.compactToRatio ?? fromProvider.compactToRatio,
  });
}
