import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { ProviderField } from '../../models/providers/ProviderField';
import { baseUrlProblem } from '../../models/providers/provider-types';
import { useProvidersStore } from '../../models/providers/providers-store';
import { storeFirstModel } from './first-model';
import { defaultChatModel } from './local-services';
import { testProviderKey } from '../../models/providers/key-test';
import { accountRecord, type OnlineAccount } from './online-accounts';

/**
 * The key (and for a custom endpoint the address) of one online account. The key is tested by
 * listing the models before the provider is saved, and the best chat model listed becomes the
 * default; after a failed test the user may save anyway, without a default.
 */
export function OnlineAccountSetup({
  account,
  shownAbove,
  onAdded,
}: {
  account: OnlineAccount;
  /** What the step shows above the form; it may arrive after the form opened. */
  shownAbove: unknown;
  onAdded: () => void;
}) {
  const [apiKey, setApiKey] = useState('');
  const [baseUrl, setBaseUrl] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [testFailed, setTestFailed] = useState(false);
  const form = useRef<HTMLFormElement>(null);

  // The form opens below the account choices, which may already fill the window, a failed test
  // adds its text and choices at its foot, and what is shown above may grow once the machine has
  // been looked at, pushing the form down: each time it is brought into view above the step's
  // actions.
  useEffect(() => form.current?.scrollIntoView?.({ block: 'nearest' }), [problem, shownAbove]);

  const addressProblem =
    account.asksForBaseUrl && baseUrl.trim() !== '' ? baseUrlProblem(baseUrl) : null;
  const complete = account.asksForBaseUrl
    ? baseUrl.trim() !== '' && addressProblem === null
    : apiKey.trim() !== '';

  const save = async (test: boolean) => {
    setBusy(true);
    setProblem(null);
    try {
      const record = accountRecord(account, { apiKey, baseUrl });
      const tested = test ? await testProviderKey(record) : null;
      if (tested && 'problem' in tested) {
        setProblem(tested.problem);
        setTestFailed(true);
        return;
      }
      const provider = await useProvidersStore.getState().addProvider(record);
      const model = tested ? defaultChatModel(tested.models) : null;
      if (model) await storeFirstModel({ providerId: provider.id, model });
      onAdded();
    } catch (failure) {
      setProblem(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      ref={form}
      className="online-account-setup"
      onSubmit={(event) => {
        event.preventDefault();
        if (complete && !busy) void save(true);
      }}
    >
      {account.asksForBaseUrl && (
        <ProviderField label="Base URL" problem={addressProblem}>
          <input
            name="baseUrl"
            placeholder="https://example.com/v1"
            value={baseUrl}
            onChange={(event) => setBaseUrl(event.target.value)}
          />
        </ProviderField>
      )}
      <ProviderField label="API Key">
        <input
          name="apiKey"
          type="password"
          autoComplete="off"
          placeholder="API key"
          value={apiKey}
          onChange={(event) => setApiKey(event.target.value)}
        />
      </ProviderField>
      {problem && (
        <p className="form-error" role="alert">
          {problem}
        </p>
      )}
      <div className="onboarding-actions">
        {testFailed && (
          <button type="button" disabled={!complete || busy} onClick={() => void save(false)}>
            Continue anyway
          </button>
        )}
        <button type="submit" className="primary" disabled={!complete || busy}>
          {busy ? 'Checking…' : testFailed ? 'Retry' : 'Connect'}
        </button>
      </div>
    </form>
  );
}
