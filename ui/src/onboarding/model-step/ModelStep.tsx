import { useEffect, useState } from 'react';
import { invokeOptional } from '../../lib/optional-command';
import type { LocalAiStatus } from '../../models/local-runtime/local-ai-status';
import { useProvidersStore } from '../../models/providers/providers-store';
import { LocalServices } from './LocalServices';
import {
  describeMachine,
  localServiceSuggestions,
  type LocalServiceSuggestion,
} from './local-services';
import { FreshModelSetup } from './FreshModelSetup';
import { OnlineAccountSetup } from './OnlineAccountSetup';
import { ONLINE_ACCOUNTS, type OnlineAccount } from './online-accounts';
import { TrellinConnect } from '../../trellin';
import { StepWithActions } from '../StepWithActions';

export const SKIP_MODEL_WARNING =
  'Vesk Tarn needs a capable model that can use tools. You can add one later, but it will not be very useful until then.';

interface MachineFacts {
  description: string;
  /** What `detect_local_ai` answered, when it did. */
  status?: LocalAiStatus;
  suggestions: LocalServiceSuggestion[];
}

/** What this machine is and which local model services run on it. */
function useMachineFacts(): MachineFacts {
  const [facts, setFacts] = useState<MachineFacts>({ description: '', suggestions: [] });
  useEffect(() => {
    let current = true;
    const settled = <T,>(promise: Promise<T | undefined>) => promise.catch(() => undefined);
    void Promise.all([
      settled(invokeOptional('detect_local_ai')),
      settled(invokeOptional('app_get_host_platform')),
    ]).then(([status, platform]) => {
      if (!current) return;
      const system = platform === 'linux' ? 'Linux' : platform;
      // Without the backend's answer the page's own count is all there is (WebKit caps it).
      const hardware = status ? status.hardware : { cpu_cores: navigator.hardwareConcurrency };
      setFacts({
        description: describeMachine(hardware, system),
        status,
        suggestions: localServiceSuggestions(status),
      });
    });
    return () => {
      current = false;
    };
  }, []);
  return facts;
}

/**
 * "Choose Your AI Model": use a local service already running, set up a fresh private model, or
 * connect an online account.
 */
export function ModelStep({ onContinue, onBack }: { onContinue: () => void; onBack: () => void }) {
  const hasProvider = useProvidersStore((state) => state.providers.length > 0);
  const machine = useMachineFacts();
  const [account, setAccount] = useState<OnlineAccount | null>(null);
  const [added, setAdded] = useState(false);
  const [skipping, setSkipping] = useState(false);
  // Folded away while a running service offers a chat model, until the user opens it.
  const [unfolded, setUnfolded] = useState<boolean | null>(null);
  const fresh = unfolded ?? !machine.suggestions.some((suggestion) => suggestion.defaultModel);
  const canContinue = hasProvider || added;

  return (
    <StepWithActions
      step="model"
      className="model-step"
      actions={
        <>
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
        </>
      }
    >
      <h1>Choose Your AI Model</h1>
      <p>Run a private model on your machine, or connect an online account.</p>
      {machine.description && <p className="muted machine-facts">{machine.description}</p>}
      {!added && machine.status && machine.suggestions.length > 0 && (
        <LocalServices
          status={machine.status}
          suggestions={machine.suggestions}
          onAdded={() => setAdded(true)}
        />
      )}
      {!added && (
        <div className="fresh-model">
          <button type="button" aria-expanded={fresh} onClick={() => setUnfolded(!fresh)}>
            <strong>Set up a fresh private model</strong>
            <span className="muted">We will pick a good fit for your hardware</span>
          </button>
          {fresh && (
            <FreshModelSetup
              runtime={machine.status?.default_provider_type ?? 'llamacpp'}
              onAdded={() => setAdded(true)}
            />
          )}
        </div>
      )}
      <div className="account-options" role="list">
        {ONLINE_ACCOUNTS.map((option) => (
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
        <OnlineAccountSetup
          key={account.id}
          account={account}
          shownAbove={machine}
          onAdded={() => setAdded(true)}
        />
      )}
      <TrellinConnect connectedText="You can continue setup." />
      {added && <p className="muted">Provider added.</p>}
      {skipping && !canContinue && <p className="warning">{SKIP_MODEL_WARNING}</p>}
    </StepWithActions>
  );
}
