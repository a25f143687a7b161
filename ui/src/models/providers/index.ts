// The provider module's public entry.
export { ProviderForm, type ProviderFormProps } from './ProviderForm';
export { ProviderList } from './ProviderList';
export { PROVIDERS_CHANGED_EVENT, useProvidersChangedReload } from './providers-changed';
export type { ProviderPrefill } from './provider-draft';
export type { CustomModelInput } from './provider-repository';
export {
  cloudPromoProvider,
  createCloudPromoSync,
  type CloudPromoCampaign,
  type CloudPromoInput,
} from './cloud-promo-provider';
export {
  normalizeLocalBaseUrl,
  type CustomModel,
  type ProviderConfig,
  type ProviderType,
} from './provider-types';
export {
  ensureProvidersLoaded,
  MODEL_ASSIGNMENTS_CHANGED_EVENT,
  useProvidersStore,
  type ProviderInput,
  type ProviderPatch,
} from './providers-store';
