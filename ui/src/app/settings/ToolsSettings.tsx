// Settings of the model's tools: the hosted web search key, kept in the keychain and never shown
// back; the section only says whether one is saved.
import { useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { loadWebSearchKey, removeWebSearchKey, saveWebSearchKey } from '../../tools';

export function ToolsSettings() {
  const [draft, setDraft] = useState('');
  const [saved, setSaved] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    loadWebSearchKey().then(
      (key) => current && setSaved(key !== ''),
      (failure: unknown) => current && setError(errorMessage(failure)),
    );
    return () => {
      current = false;
    };
  }, []);

  const run = (work: () => Promise<void>, savedAfter: boolean) => {
    setError(null);
    work().then(
      () => {
        setDraft('');
        setSaved(savedAfter);
      },
      (failure: unknown) => setError(errorMessage(failure)),
    );
  };

  return (
    <section className="settings-section" aria-label="Tools">
      <h2>Tools</h2>
      <form
        className="web-search-key"
        onSubmit={(event) => {
          event.preventDefault();
          if (draft.trim() !== '') run(() => saveWebSearchKey(draft), true);
        }}
      >
        <label>
          Web Search key
          <input
            type="password"
            name="webSearchKey"
            autoComplete="off"
            placeholder={saved ? 'Saved; enter a new key to replace it' : 'Hosted web search API key'}
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
          />
        </label>
        <button type="submit" disabled={draft.trim() === ''}>
          Save key
        </button>
        {saved && (
          <button type="button" onClick={() => run(removeWebSearchKey, false)}>
            Remove key
          </button>
        )}
        <span className="web-search-key__status" role="status">
          {saved === null ? '' : saved ? 'A Web Search key is saved.' : 'No Web Search key saved.'}
        </span>
        {error && (
          <span className="web-search-key__error" role="alert">
            {error}
          </span>
        )}
      </form>
    </section>
  );
}
