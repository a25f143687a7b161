// The Memory Bank: the packs on either side of the archived toggle, found by a word of their
// content with the items that hold it, their items read, added and edited, renamed, tagged,
// cloned, exported, archived, restored, deleted and mounted, with each pack's revisions.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import {
  deleteConfirmation,
  loadMemoryBankRows,
  runMemoryBankAction,
  type MemoryBankAction,
  type MemoryBankRow,
} from './memory-bank-rows';
import { exportPackToFile, importPacksFromFile } from './memory-bank-files';
import { MEMORY_PACKS_CHANGED_EVENT } from './memory-events';
import { BankOutcome } from './BankOutcome';
import { PackItems } from './PackItems';
import { PackMounts } from './PackMounts';
import { PackRevisionHistory } from './PackRevisionHistory';
import './memory-bank.css';

type Editing = { field: 'title' | 'tags'; value: string };

function EditForm(props: { editing: Editing; onChange(value: string): void; onSave(): void; onCancel(): void }) {
  const { editing } = props;
  const label = editing.field === 'title' ? 'Pack title' : 'Tags, separated by commas';
  return (
    <form
      className="memory-bank__edit"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSave();
      }}
    >
      <input
        name={`pack-${editing.field}`}
        aria-label={label}
        placeholder={label}
        value={editing.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
      <button type="submit">Save</button>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
    </form>
  );
}

function PackRow(props: {
  row: MemoryBankRow;
  onAction(action: MemoryBankAction): void;
  onExport(): void;
  onItemsChanged(): void;
}) {
  const { row, onAction } = props;
  const [editing, setEditing] = useState<Editing | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [history, setHistory] = useState(false);
  const [mounts, setMounts] = useState(false);
  const [contents, setContents] = useState(false);
  const save = (current: Editing) => {
    onAction(current.field === 'title' ? { kind: 'rename', title: current.value } : { kind: 'tags', text: current.value });
    setEditing(null);
  };
  return (
    <li className="memory-bank__row" data-pack={row.id}>
      <div className="memory-bank__text">
        <strong className="memory-bank__title">{row.title}</strong>
        {row.revisionNumber !== null ? <span className="memory-bank__revision">{`Revision ${row.revisionNumber}`}</span> : null}
        {row.summary ? <p className="memory-bank__summary">{row.summary}</p> : null}
        {row.tags.length ? <p className="memory-bank__tags">{row.tags.join(', ')}</p> : null}
        {row.matches.length ? (
          <ul className="memory-bank__matches">
            {row.matches.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        ) : null}
        {editing ? (
          <EditForm
            editing={editing}
            onChange={(value) => setEditing({ ...editing, value })}
            onSave={() => save(editing)}
            onCancel={() => setEditing(null)}
          />
        ) : null}
        {confirming ? (
          <p className="memory-bank__confirm" role="alert">
            {deleteConfirmation(row.title)}{' '}
            <button type="button" onClick={() => onAction({ kind: 'delete' })}>
              Delete
            </button>
            <button type="button" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </p>
        ) : null}
        {contents ? <PackItems packId={row.id} archived={row.archived} onChanged={props.onItemsChanged} /> : null}
        {history ? <PackRevisionHistory packId={row.id} currentRevision={row.revisionNumber} /> : null}
        {mounts ? <PackMounts packId={row.id} archived={row.archived} /> : null}
      </div>
      <div className="memory-bank__actions">
        <button type="button" aria-pressed={contents} onClick={() => setContents(!contents)}>
          Contents
        </button>
        <button type="button" onClick={() => setEditing({ field: 'title', value: row.title })}>
          Rename
        </button>
        <button type="button" onClick={() => setEditing({ field: 'tags', value: row.tags.join(', ') })}>
          Tags
        </button>
        <button type="button" aria-pressed={history} onClick={() => setHistory(!history)}>
          History
        </button>
        <button type="button" aria-pressed={mounts} onClick={() => setMounts(!mounts)}>
          Mounts
        </button>
        <button type="button" onClick={() => onAction({ kind: 'clone' })}>
          Clone
        </button>
        <button type="button" onClick={props.onExport}>
          Export
        </button>
        {row.archived ? (
          <button type="button" onClick={() => onAction({ kind: 'restore' })}>
            Restore
          </button>
        ) : (
          <button type="button" onClick={() => onAction({ kind: 'archive' })}>
            Archive
          </button>
        )}
        <button type="button" onClick={() => setConfirming(true)}>
          Delete…
        </button>
      </div>
    </li>
  );
}

export function MemoryBankScreen() {
  const [query, setQuery] = useState('');
  const [search, setSearch] = useState('');
  const [archived, setArchived] = useState(false);
  const [rows, setRows] = useState<MemoryBankRow[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      setRows(await loadMemoryBankRows(search, archived));
    } catch (error) {
      setFailure(errorMessage(error));
    }
  }, [search, archived]);
  useEffect(() => {
    void reload();
    const onChanged = () => void reload();
    window.addEventListener(MEMORY_PACKS_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(MEMORY_PACKS_CHANGED_EVENT, onChanged);
  }, [reload]);

  const act = async (packId: string, action: MemoryBankAction) => {
    setNotice(null);
    setFailure(await runMemoryBankAction(packId, action));
    await reload();
  };

  const exportPack = async (row: MemoryBankRow) => {
    const outcome = await exportPackToFile(row.id, row.title);
    setNotice(outcome?.notice ?? null);
    setFailure(outcome && !outcome.ok ? outcome.error : null);
  };

  const importFile = async () => {
    const outcome = await importPacksFromFile();
    setFailure(outcome && !outcome.ok ? outcome.notice : null);
    // The list is read before the notice shows, so "Imported …" never stands above a stale list.
    await reload();
    setNotice(outcome?.ok ? outcome.notice : null);
  };

  const empty = search ? 'No matching memory packs found.' : archived ? 'No archived memory packs found.' : 'No memory packs found.';
  return (
    <section className="memory-bank" aria-label="Memory Bank">
      <h2>Memory Bank</h2>
      <form
        className="memory-bank__search"
        onSubmit={(event) => {
          event.preventDefault();
          setSearch(query.trim());
        }}
      >
        <input
          type="search"
          name="memory-query"
          aria-label="Search memory packs"
          placeholder="Search memory packs"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <button type="submit">Search</button>
        <label>
          <input type="checkbox" checked={archived} onChange={(event) => setArchived(event.target.checked)} /> Show
          archived
        </label>
        <button type="button" onClick={() => void importFile()}>
          Import…
        </button>
      </form>
      <BankOutcome failure={failure} notice={notice} />
      {rows === null ? null : rows.length === 0 ? (
        <p className="memory-bank__empty">{empty}</p>
      ) : (
        <ul className="memory-bank__list">
          {rows.map((row) => (
            <PackRow
              key={row.id}
              row={row}
              onAction={(action) => void act(row.id, action)}
              onExport={() => void exportPack(row)}
              onItemsChanged={() => void reload()}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
