// What a pack holds, section by section: each item opened to change its label and text, and a
// form to add one.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import type { CandidateKind } from './folder-candidates';
import { getMemoryPackById } from './memory-packs';
import { savePackItem } from './pack-item-edits';
import { PACK_SECTIONS, packItemRows, type PackItemEdit, type PackItemRow } from './pack-items';

const KIND_LABELS: Record<CandidateKind, string> = {
  fact: 'Fact',
  constraint: 'Constraint',
  decision: 'Decision',
  task: 'Task',
  artifact: 'Artifact',
};

function ItemForm(props: {
  name: string;
  start: { key: string; value: string };
  submitLabel: string;
  kindChoice?: { kind: CandidateKind; onKind(kind: CandidateKind): void };
  onSave(key: string, value: string): Promise<boolean>;
  onCancel?(): void;
}) {
  const [key, setKey] = useState(props.start.key);
  const [value, setValue] = useState(props.start.value);
  return (
    <form
      className="memory-bank__item-form"
      onSubmit={(event) => {
        event.preventDefault();
        void props.onSave(key, value).then((saved) => {
          if (saved && props.kindChoice) {
            setKey('');
            setValue('');
          }
        });
      }}
    >
      {props.kindChoice ? (
        <select
          name={`${props.name}-kind`}
          aria-label="Kind"
          value={props.kindChoice.kind}
          onChange={(event) => props.kindChoice!.onKind(event.target.value as CandidateKind)}
        >
          {PACK_SECTIONS.map(([kind]) => (
            <option key={kind} value={kind}>
              {KIND_LABELS[kind]}
            </option>
          ))}
        </select>
      ) : null}
      <input name={`${props.name}-key`} aria-label="Label" placeholder="Label" value={key} onChange={(event) => setKey(event.target.value)} />
      <textarea
        name={`${props.name}-value`}
        aria-label="Something to remember"
        placeholder="Something to remember"
        value={value}
        onChange={(event) => setValue(event.target.value)}
      />
      <button type="submit">{props.submitLabel}</button>
      {props.onCancel ? (
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
      ) : null}
    </form>
  );
}

function ItemLine(props: { item: PackItemRow; archived: boolean; onSave(edit: PackItemEdit): Promise<boolean> }) {
  const { item } = props;
  const [open, setOpen] = useState(false);
  return (
    <li className="memory-bank__item" data-item={item.id}>
      <span className="memory-bank__item-text">{item.text}</span>
      <span className="memory-bank__item-status">{item.status}</span>
      {props.archived ? null : (
        <button type="button" aria-pressed={open} onClick={() => setOpen(!open)}>
          Edit
        </button>
      )}
      {open ? (
        <ItemForm
          name="pack-item"
          start={item}
          submitLabel="Save"
          onCancel={() => setOpen(false)}
          onSave={async (key, value) => {
            const saved = await props.onSave({ kind: item.kind, key, value, itemId: item.id });
            if (saved) setOpen(false);
            return saved;
          }}
        />
      ) : null}
    </li>
  );
}

export function PackItems(props: { packId: string; archived: boolean; onChanged(): void }) {
  const { packId, onChanged } = props;
  const [rows, setRows] = useState<Record<CandidateKind, PackItemRow[]> | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [kind, setKind] = useState<CandidateKind>('fact');

  const load = useCallback(async () => {
    const pack = await getMemoryPackById(packId);
    setRows(pack?.current_revision ? packItemRows(pack.current_revision.state) : null);
  }, [packId]);
  useEffect(() => {
    load().catch((error: unknown) => setFailure(errorMessage(error)));
  }, [load]);

  const save = async (edit: PackItemEdit): Promise<boolean> => {
    try {
      await savePackItem(packId, edit);
      setFailure(null);
      await load();
      onChanged();
      return true;
    } catch (error) {
      setFailure(errorMessage(error));
      return false;
    }
  };

  const sections = rows ? PACK_SECTIONS.filter(([section]) => rows[section].length) : [];
  return (
    <div className="memory-bank__items">
      {sections.length === 0 ? <p className="memory-bank__items-empty">Nothing in this pack yet.</p> : null}
      {sections.map(([section, heading]) => (
        <section key={section} data-kind={section}>
          <h4>{heading}</h4>
          <ul>
            {rows![section].map((item) => (
              <ItemLine key={item.id} item={item} archived={props.archived} onSave={save} />
            ))}
          </ul>
        </section>
      ))}
      {failure ? (
        <p className="memory-bank__error" role="alert">
          {failure}
        </p>
      ) : null}
      {props.archived ? null : (
        <ItemForm
          name="new-pack-item"
          start={{ key: '', value: '' }}
          submitLabel="Add"
          kindChoice={{ kind, onKind: setKind }}
          onSave={(key, value) => save({ kind, key, value })}
        />
      )}
    </div>
  );
}
