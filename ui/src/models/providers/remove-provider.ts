// The question a provider's Remove asks before the provider, its key and its model assignments go.
import type { ProviderConfig } from './provider-types';

export function removeProviderQuestion(provider: ProviderConfig): string {
  return `Remove ${provider.name}?`;
}

export const REMOVE_PROVIDER_DETAIL =
  'Its API key is deleted and the model assignments that use it are cleared.';
