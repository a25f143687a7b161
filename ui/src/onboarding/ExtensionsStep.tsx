// The fresh path's extension step: the catalogue's popular entries, each added with one click.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { type CatalogEntry, listPopular } from '../extensions/catalog/catalog-client';
import { entryInitials } from '../extensions/catalog/entry-initials';
import { quickAddFromCatalog } from '../extensions/registry/quick-add';
import { useFetchedImage } from '../lib/use-fetched-image';

type CardState = 'idle' | 'adding' | 'added' | 'failed';

const BUTTON_TEXT: Record<CardState, string> = {
  idle: 'Add',
  adding: 'Adding',
  added: 'Added',
  failed: 'Install failed',
};

function EntryCard({ entry }: { entry: CatalogEntry }) {
  const [state, setState] = useState<CardState>('idle');
  const [failure, setFailure] = useState<string | null>(null);
  const icon = useFetchedImage(entry.iconUrl ?? null);
  const add = () => {
    setState('adding');
    quickAddFromCatalog(entry.id)
      .then((result) => {
        setState(result.ok ? 'added' : 'failed');
        setFailure(result.ok ? null : (result.errors[0]?.message ?? null));
      })
      .catch((error: unknown) => {
        setState('failed');
        setFailure(errorMessage(error));
      });
  };
  return (
    <li className="extensions-step__card" data-extension={entry.id}>
      {icon?.state === 'shown' ? (
        <img className="extensions-step__icon" src={icon.url} alt="" />
      ) : (
        <span className="extensions-step__icon">{entryInitials(entry.name)}</span>
      )}
      <strong>{entry.name}</strong>
      {entry.trustLevel === 'official' ? <span className="extensions-step__official">Official</span> : null}
      <span className="muted">v{entry.version}</span>
      {entry.author?.name ? <span className="muted">{entry.author.name}</span> : null}
      <p className="extensions-step__description">{entry.description}</p>
      {failure ? <p className="extensions-step__failure">{failure}</p> : null}
      <button type="button" disabled={state === 'adding' || state === 'added'} onClick={add}>
        {BUTTON_TEXT[state]}
      </button>
    </li>
  );
}

export function ExtensionsStep({ onContinue, onBack }: { onContinue: () => void; onBack: () => void }) {
  const [entries, setEntries] = useState<CatalogEntry[] | null | 'failed'>(null);
  useEffect(() => {
    listPopular(9)
      .then((list) => setEntries(list.length > 0 ? list : 'failed'))
      .catch(() => setEntries('failed'));
  }, []);
  return (
    <section className="onboarding-step extensions-step" data-step="extensions">
      <h1>Shape an assistant nobody else has</h1>
      <p>
        Make Vesk Tarn unmistakably yours by installing some extensions and personalizing your
        experience. Discover and install more extensions later, or even create your own within Vesk
        Tarn.
      </p>
      {entries === 'failed' ? (
        <p className="muted">Extensions couldn't load right now. You can add them later from Extensions.</p>
      ) : entries === null ? (
        <ul className="extensions-step__cards" aria-busy="true">
          {Array.from({ length: 3 }, (_, index) => (
            <li key={index} className="extensions-step__card extensions-step__card--placeholder" />
          ))}
        </ul>
      ) : (
        <ul className="extensions-step__cards">
          {entries.map((entry) => (
            <EntryCard key={entry.id} entry={entry} />
          ))}
        </ul>
      )}
      <p className="muted">
        Tweak settings, change permissions, or remove any extension later from the Extensions view.
      </p>
      <div className="onboarding-actions">
        <button type="button" onClick={onBack}>
          Back
        </button>
        <button type="button" className="primary" onClick={onContinue}>
          Continue
        </button>
      </div>
    </section>
  );
}
