// The online accounts the first-run model step offers. Each but the custom endpoint takes its
// setup option's name, address and preset; only the key is asked for.
import {
  draftToRecord,
  prefilledDraft,
  type ProviderPrefill,
} from '../../models/providers/provider-draft';
import type { ProviderRecordInput } from '../../models/providers/provider-repository';
import type { ProviderSetupOptionId } from '../../models/providers/setup-options';

export interface OnlineAccount {
  id: string;
  label: string;
  hint: string;
  prefill: ProviderPrefill;
  asksForBaseUrl: boolean;
}

/** An account at a known service: its setup option has the address. */
function hostedAccount(id: ProviderSetupOptionId, label: string, hint: string): OnlineAccount {
  return { id, label, hint, prefill: { optionId: id }, asksForBaseUrl: false };
}

export const ONLINE_ACCOUNTS: readonly OnlineAccount[] = [
  hostedAccount('anthropic', 'Anthropic', 'Claude'),
  hostedAccount('openai', 'OpenAI', 'GPT'),
  hostedAccount('openrouter', 'OpenRouter', 'Many models, one key'),
  hostedAccount('opencode-zen', 'OpenCode Zen', 'Curated coding models'),
  hostedAccount('opencode-go', 'OpenCode Go', 'Open coding models'),
  {
    id: 'openai-compatible',
    label: 'OpenAI Compatible',
    hint: 'Custom endpoint',
    prefill: { optionId: 'openai', name: 'OpenAI Compatible' },
    asksForBaseUrl: true,
  },
];

/** The provider an account becomes with what the user typed. */
export function accountRecord(
  account: OnlineAccount,
  typed: { apiKey: string; baseUrl: string },
): ProviderRecordInput {
  return draftToRecord(
    prefilledDraft({
      ...account.prefill,
      apiKey: typed.apiKey,
      ...(account.asksForBaseUrl ? { baseUrl: typed.baseUrl } : {}),
    }),
  );
}
