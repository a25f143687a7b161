// Picks and configures the adapter of a provider.

import { modelEndpoints } from '../endpoints';
import {
  PROVIDER_TYPE_INFO,
  isProviderType,
  normalizeLocalBaseUrl,
  trimTrailingSlashes,
  type ProviderConfig,
} from '../providers/provider-types';
import { providerPresetOf } from '../providers/setup-options';
import { createAnthropicAdapter } from './anthropic';
import { createOllamaAdapter } from './ollama';
import { createOpenAiCompatibleAdapter } from './openai-compatible';
import type { ProviderAdapter } from './types';
import type { WatchdogLimits } from './watchdog';

// OpenCode Go lists two models it does not serve.
const OPENCODE_GO_HIDDEN_MODELS = ['qwen3.7-max', 'qwen3.7-plus'];

export interface ProviderAdapterOptions {
  /** Stall limits other than the standard ones (tests). */
  watchdogLimits?: WatchdogLimits;
}

export function createProviderAdapter(
  config: Pick<ProviderConfig, 'type' | 'apiKey' | 'baseUrl' | 'metadata'>,
  options: ProviderAdapterOptions = {},
): ProviderAdapter {
  const { type } = config;
  if (!isProviderType(type)) throw new Error(`Unsupported provider type: ${String(type)}`);
  const baseUrl =
    trimTrailingSlashes(config.baseUrl ?? '') || PROVIDER_TYPE_INFO[type].defaultBaseUrl();
  const apiKey = (config.apiKey ?? '').trim();
  const { watchdogLimits } = options;

  switch (type) {
    case 'anthropic':
      return createAnthropicAdapter({ baseUrl, apiKey, watchdogLimits });
    case 'openai':
      return createOpenAiCompatibleAdapter({
        baseUrl,
        apiKey,
        watchdogLimits,
        hiddenModelIds:
          providerPresetOf(config.metadata) === 'opencode-go' ? OPENCODE_GO_HIDDEN_MODELS : [],
      });
    case 'openrouter':
      return createOpenAiCompatibleAdapter({
        baseUrl,
        apiKey,
        watchdogLimits,
        extraHeaders: { 'HTTP-Referer': modelEndpoints().productWebPage, 'X-Title': 'Vesk Tarn' },
      });
    case 'ollama':
      return createOllamaAdapter({ baseUrl: normalizeLocalBaseUrl(type, baseUrl), watchdogLimits });
    case 'mlx':
      return createOpenAiCompatibleAdapter({
        baseUrl: normalizeLocalBaseUrl(type, baseUrl),
        apiKey,
        watchdogLimits,
      });
  }
}
