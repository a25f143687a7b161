// What a folder's memory pack remembers, each item forgettable, and a form to add one by hand.
import { useState } from 'react';
import type { FolderMemoryItem } from '../../data/folder-memory';
import type { CandidateKind, FolderMemoryItemEdit } from '../../memory';
import { FOLDER_MEMORY_KIND_LABELS } from './folder-memory-kinds';
import { MemoryEntryFields } from './MemoryEntryFields';

export function RememberedItems({
  items,
  busy,
  onForget,
}: {
  items: readonly FolderMemoryItem[];
  busy: boolean;
  onForget(item: FolderMemoryItem & { id: string }): void;
}) {
  if (!items.length) return <p className="muted">Nothing remembered for this folder yet.</p>;
  return (
    <ul className="folder-memory__items">
      {items.map((item, index) => (
        <li key={item.id ?? index} data-kind={item.kind}>
          <span className="folder-memory__item">{item.text}</span>
          {item.id !== null && (
            <button
              type="button"
              aria-label={`Forget ${item.text}`}
              disabled={busy}
              onClick={() => onForget({ ...item, id: item.id! })}
            >
              Forget
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}

export function AddFolderMemory({
  busy,
  onSave,
}: {
  busy: boolean;
  /** Answers whether the item was saved, so the form can clear. */
  onSave(edit: FolderMemoryItemEdit): Promise<boolean>;
}) {
  const [kind, setKind] = useState<CandidateKind>('fact');
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  return (
    <form
      className="folder-memory__editor"
      onSubmit={(event) => {
        event.preventDefault();
        void onSave({ kind, key, value }).then((saved) => {
          if (!saved) return;
          setKey('');
          setValue('');
        });
      }}
    >
      <select name="folder-memory-kind" aria-label="Kind" value={kind} onChange={(event) => setKind(event.target.value as CandidateKind)}>
        {Object.entries(FOLDER_MEMORY_KIND_LABELS).map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <MemoryEntryFields
        name="folder-memory"
        valueLabel="Something to remember"
        entryKey={key}
        value={value}
        onKey={setKey}
        onValue={setValue}
      />
      <div className="delete-chat__actions">
        <button type="submit" disabled={busy}>
          Remember
        </button>
      </div>
    </form>
  );
}
