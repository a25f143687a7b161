// Stored provider records for tests.

import type { ProviderConfig } from '../../src/models/providers/provider-types';

/** A visible OpenAI provider with no key and no custom models; `overrides` replace fields. */
export const providerRecord = (overrides: Partial<ProviderConfig> = {}): ProviderConfig => ({
  id: 'p',
  name: 'P',
  type: 'openai',
  apiKey: '',
  baseUrl: 'https://api.test',
  metadata: null,
  sortOrder: 0,
  hidden: false,
  customModels: [],
  ...overrides,
});
