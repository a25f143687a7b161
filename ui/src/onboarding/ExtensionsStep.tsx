// The fresh path's extension step: the catalogue's popular entries, each added with one click.
import { useEffect, useState } from 'react';
import { AddEntryButton, type CatalogEntry, entryInitials, listPopular } from '../extensions';
import { useFetchedImage } from '../lib/use-fetched-image';
import { StepWithActions } from './StepWithActions';

function EntryCard({ entry }: { entry: CatalogEntry }) {
  const icon = useFetchedImage(entry.iconUrl ?? null, { followRedirects: true });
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
      <AddEntryButton entry={entry} failureClassName="extensions-step__failure" />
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
    <StepWithActions
      step="extensions"
      className="extensions-step"
      actions={
        <>
          <button type="button" onClick={onBack}>
            Back
          </button>
          <button type="button" className="primary" onClick={onContinue}>
            Continue
          </button>
        </>
      }
    >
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
    </StepWithActions>
  );
}
