// The choices of the provider form: the five kinds of API plus three presets of the
// OpenAI-compatible kind, recorded as `providerPreset` in the provider's metadata.

import { modelEndpoints } from '../endpoints';
import {
  PROVIDER_TYPE_INFO,
  PROVIDER_TYPES,
  isProviderType,
  trimTrailingSlashes,
  withLoopbackAddress,
  type ProviderConfig,
  type ProviderType,
} from './provider-types';

/** Where the Vesk Trellin service answers on this machine. */
export function trellinBaseUrl(): string {
  return modelEndpoints().trellinService;
}

export type ProviderPreset = 'vesk-trellin' | 'opencode-zen' | 'opencode-go';
export type ProviderSetupOptionId = ProviderType | ProviderPreset;

export interface ProviderSetupOption {
  id: ProviderSetupOptionId;
  type: ProviderType;
  /** Also the default name. */
  label: string;
  defaultName: string;
  defaultBaseUrl: () => string;
  asksForKey: boolean;
  keyRequired: boolean;
  keyLabel: string;
  keyPlaceholder: string;
  hidesBaseUrl: boolean;
  preset: ProviderPreset | null;
}

function typeOption(type: ProviderType): ProviderSetupOption {
  const info = PROVIDER_TYPE_INFO[type];
  return {
    id: type,
    type,
    label: info.label,
    defaultName: info.defaultName,
    defaultBaseUrl: info.defaultBaseUrl,
    asksForKey: info.asksForKey,
    keyRequired: false,
    keyLabel: 'API Key',
    keyPlaceholder: 'API key',
    hidesBaseUrl: false,
    preset: null,
  };
}

function presetOption(
  preset: ProviderPreset,
  label: string,
  defaultBaseUrl: () => string,
  extra: Partial<ProviderSetupOption>,
): ProviderSetupOption {
  return {
    ...typeOption('openai'),
    id: preset,
    label,
    defaultName: label,
    defaultBaseUrl,
    preset,
    ...extra,
  };
}

export const PROVIDER_SETUP_OPTIONS: readonly ProviderSetupOption[] = [
  ...PROVIDER_TYPES.map(typeOption),
  presetOption('vesk-trellin', 'Vesk Trellin', trellinBaseUrl, {
    keyRequired: true,
    keyLabel: 'Trellin token',
    keyPlaceholder: 'Trellin token',
  }),
  presetOption('opencode-zen', 'OpenCode Zen', () => `${modelEndpoints().opencodeService}/zen`, {
    hidesBaseUrl: true,
  }),
  presetOption('opencode-go', 'OpenCode Go', () => `${modelEndpoints().opencodeService}/zen/go`, {
    hidesBaseUrl: true,
  }),
];

export function setupOption(id: string): ProviderSetupOption {
  const option = PROVIDER_SETUP_OPTIONS.find((candidate) => candidate.id === id);
  if (!option) throw new Error(`Unsupported provider setup option: ${id}`);
  return option;
}

/** A base URL as compared for recognising a preset. */
export function comparableBaseUrl(url: string): string {
  return withLoopbackAddress(trimTrailingSlashes(url)).replace(
    /^([a-z][a-z0-9+.-]*:\/\/[^/?#]*)\/v\d+$/i,
    '$1',
  );
}

export function providerPresetOf(metadata: Record<string, unknown> | null): ProviderPreset | null {
  const preset = metadata?.providerPreset;
  return preset === 'vesk-trellin' || preset === 'opencode-zen' || preset === 'opencode-go'
    ? preset
    : null;
}

/** The form option a stored provider shows as. */
export function setupOptionOf(
  provider: Pick<ProviderConfig, 'type' | 'baseUrl' | 'metadata'>,
): ProviderSetupOption {
  if (!isProviderType(provider.type)) {
    throw new Error(`Unsupported provider type: ${String(provider.type)}`);
  }
  if (provider.type !== 'openai') return setupOption(provider.type);
  const preset = providerPresetOf(provider.metadata);
  if (preset) return setupOption(preset);
  if (comparableBaseUrl(provider.baseUrl) === comparableBaseUrl(trellinBaseUrl())) {
    return setupOption('vesk-trellin');
  }
  return setupOption('openai');
}

/**
 * The options the form offers on `platform`: MLX servers run only on Apple computers, so MLX is
 * offered on macOS, or while the form shows a stored MLX provider.
 */
export function offeredSetupOptions(
  platform: string | undefined,
  currentId: ProviderSetupOptionId,
): ProviderSetupOption[] {
  return PROVIDER_SETUP_OPTIONS.filter(
    (option) => option.id !== 'mlx' || platform === 'macos' || currentId === 'mlx',
  );
}
