import { useState } from 'react';
import { ProviderForm, type ProviderPrefill, useProvidersStore } from '../models/providers';

interface OnlineAccount {
  id: string;
  label: string;
  hint: string;
  initial: ProviderPrefill;
}

const onlineAccounts: OnlineAccount[] = [
  { id: 'anthropic', label: 'Anthropic', hint: 'Claude', initial: { type: 'anthropic' } },
  { id: 'openai', label: 'OpenAI', hint: 'GPT', initial: { type: 'openai' } },
  { id: 'openrouter', label: 'OpenRouter', hint: 'Many models, one key', initial: { type: 'openrouter' } },
  { id: 'opencode-zen', label: 'OpenCode Zen', hint: 'Curated coding models', initial: { optionId: 'opencode-zen' } },
  { id: 'opencode-go', label: 'OpenCode Go', hint: 'Open coding models', initial: { optionId: 'opencode-go' } },
  {
    id: 'openai-compatible',
    label: 'OpenAI Compatible',
    hint: 'Custom endpoint',
    initial: { type: 'openai', name: 'OpenAI Compatible' },
  },
];

export const SKIP_MODEL_WARNING =
  'Vesk Tarn needs a capable model that can use tools. You can add one later, but it will not be very useful until then.';

/** "Choose Your AI Model": connect an online account through the provider form. */
export function ModelStep({ onContinue, onBack }: { onContinue: () => void; onBack: () => void }) {
  const hasProvider = useProvidersStore((state) => state.providers.length > 0);
  const [account, setAccount] = useState<OnlineAccount | null>(null);
  const [added, setAdded] = useState(false);
  const [skipping, setSkipping] = useState(false);
  const canContinue = hasProvider || added;

  return (
    <section className="onboarding-step model-step" data-step="model">
      <h1>Choose Your AI Model</h1>
      <p>Run a private model on your machine, or connect an online account.</p>
      <div className="account-options" role="list">
        {onlineAccounts.map((option) => (
          <button
            key={option.id}
            type="button"
            role="listitem"
            aria-pressed={account?.id === option.id}
            data-account={option.id}
            onClick={() => setAccount(option)}
          >
            <strong>{option.label}</strong>
            <span className="muted">{option.hint}</span>
          </button>
        ))}
      </div>
      {account && !added && (
        <ProviderForm key={account.id} initial={account.initial} onSaved={() => setAdded(true)} />
      )}
      {added && <p className="muted">Provider added.</p>}
      {skipping && !canContinue && <p className="warning">{SKIP_MODEL_WARNING}</p>}
      <div className="onboarding-actions">
        <button type="button" onClick={onBack}>
          Back
        </button>
        {canContinue || skipping ? (
          <button type="button" className="primary" onClick={onContinue}>
            Continue
          </button>
        ) : (
          <button type="button" onClick={() => setSkipping(true)}>
            Skip for now
          </button>
        )}
      </div>
    </section>
  );
}
