// A provider is one configured model endpoint. This file holds its in-memory shape and what each
// kind of API brings by default.

import { modelEndpoints } from '../endpoints';

export const PROVIDER_TYPES = ['anthropic', 'openai', 'openrouter', 'ollama', 'mlx'] as const;
export type ProviderType = (typeof PROVIDER_TYPES)[number];

export interface CustomModel {
  id: string;
  modelId: string;
  displayName: string | null;
  capabilities: string[];
  metadata: Record<string, unknown> | null;
}

export interface ProviderConfig {
  id: string;
  name: string;
  type: ProviderType;
  apiKey: string;
  baseUrl: string;
  metadata: Record<string, unknown> | null;
  sortOrder: number;
  hidden: boolean;
  customModels: CustomModel[];
  /** Only "cloud-promo", on the in-memory promotional provider. */
  managed?: 'cloud-promo';
}

export interface ProviderTypeInfo {
  label: string;
  defaultName: string;
  defaultBaseUrl: () => string;
  asksForKey: boolean;
  /** How long a fetched model list is kept. */
  modelListTtlMs: number;
}

const REMOTE_LIST_TTL_MS = 900_000;
const LOCAL_LIST_TTL_MS = 60_000;

export const PROVIDER_TYPE_INFO: Record<ProviderType, ProviderTypeInfo> = {
  anthropic: {
    label: 'Anthropic / Anthropic Compatible',
    defaultName: 'Anthropic',
    defaultBaseUrl: () => modelEndpoints().anthropicApi,
    asksForKey: true,
    modelListTtlMs: REMOTE_LIST_TTL_MS,
  },
  openai: {
    label: 'OpenAI / OpenAI Compatible',
    defaultName: 'OpenAI',
    defaultBaseUrl: () => modelEndpoints().openaiApi,
    asksForKey: true,
    modelListTtlMs: REMOTE_LIST_TTL_MS,
  },
  openrouter: {
    label: 'OpenRouter',
    defaultName: 'OpenRouter',
    defaultBaseUrl: () => modelEndpoints().openrouterApi,
    asksForKey: true,
    modelListTtlMs: REMOTE_LIST_TTL_MS,
  },
  ollama: {
    label: 'Ollama',
    defaultName: 'Local AI',
    defaultBaseUrl: () => 'http://127.0.0.1:11434',
    asksForKey: false,
    modelListTtlMs: LOCAL_LIST_TTL_MS,
  },
  mlx: {
    label: 'MLX',
    defaultName: 'MLX',
    defaultBaseUrl: () => 'http://127.0.0.1:11973',
    asksForKey: false,
    modelListTtlMs: LOCAL_LIST_TTL_MS,
  },
};

export function isProviderType(value: unknown): value is ProviderType {
  return typeof value === 'string' && (PROVIDER_TYPES as readonly string[]).includes(value);
}

export function providerTypeInfo(type: string): ProviderTypeInfo {
  if (!isProviderType(type)) throw new Error(`Unsupported provider type: ${type}`);
  return PROVIDER_TYPE_INFO[type];
}

export function trimTrailingSlashes(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

const LOOPBACK_NAME = /^([a-z][a-z0-9+.-]*:\/\/(?:[^@/?#]*@)?)(localhost|\[::1\])(?=[:/?#]|$)/i;

/** The URL with the host names localhost and ::1 written as 127.0.0.1, when it parses. */
export function withLoopbackAddress(url: string): string {
  try {
    const host = new URL(url).hostname.toLowerCase();
    if (host !== 'localhost' && host !== '[::1]') return url;
  } catch {
    return url;
  }
  return url.replace(LOOPBACK_NAME, '$1127.0.0.1');
}

/** Trimmed, without trailing "/"; local kinds of API name loopback as 127.0.0.1. */
export function normalizeLocalBaseUrl(type: string, url: string): string {
  const trimmed = trimTrailingSlashes(url);
  if (type !== 'ollama' && type !== 'mlx' && type !== 'openai') return trimmed;
  return withLoopbackAddress(trimmed);
}

export const INVALID_BASE_URL_TEXT = 'Enter a full address starting with http:// or https://';

/** Why a base URL cannot be used, or null when it is a full http(s) address. */
export function baseUrlProblem(url: string): string | null {
  try {
    const { protocol, hostname } = new URL(url.trim());
    if ((protocol === 'http:' || protocol === 'https:') && hostname !== '') return null;
  } catch {
    // falls through to the problem
  }
  return INVALID_BASE_URL_TEXT;
}

export const MANAGED_LLAMACPP_BASE_URL = 'http://127.0.0.1:11454';

export type LocalRuntime = 'ollama' | 'mlx' | 'llamacpp';

/** The local runtime the model installer serves for this provider, if any. */
export function localRuntimeOf(
  provider: Pick<ProviderConfig, 'type' | 'baseUrl'>,
): LocalRuntime | null {
  if (provider.type === 'ollama' || provider.type === 'mlx') return provider.type;
  if (
    provider.type === 'openai' &&
    trimTrailingSlashes(provider.baseUrl) === MANAGED_LLAMACPP_BASE_URL
  ) {
    return 'llamacpp';
  }
  return null;
}
