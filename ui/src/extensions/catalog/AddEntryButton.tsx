// One click adds a catalogue entry: installed, its permissions granted, turned on and, for an
// entry with a theme, its first theme applied. A failure shows and the user can try again.
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { quickAddFromCatalog } from '../registry/quick-add';
import { type CatalogEntry, entryContributesTheme } from './catalog-client';

type AddState = 'idle' | 'adding' | 'added' | 'failed';

const ORDINARY: Record<AddState, string> = { idle: 'Add', adding: 'Adding', added: 'Added', failed: 'Install failed' };
const THEMED: Record<AddState, string> = { idle: 'Add & Apply', adding: 'Applying', added: 'Applied', failed: 'Install failed' };

export function AddEntryButton({ entry, failureClassName }: { entry: CatalogEntry; failureClassName: string }) {
  const [state, setState] = useState<AddState>('idle');
  const [failure, setFailure] = useState<string | null>(null);
  const themed = entryContributesTheme(entry);
  const add = () => {
    setState('adding');
    setFailure(null);
    quickAddFromCatalog(entry.id, { applyTheme: themed })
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
    <>
      {failure ? <p className={failureClassName}>{failure}</p> : null}
      <button type="button" data-add-state={state} disabled={state === 'adding' || state === 'added'} onClick={add}>
        {(themed ? THEMED : ORDINARY)[state]}
      </button>
    </>
  );
}
