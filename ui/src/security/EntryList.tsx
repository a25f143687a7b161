// A list of text entries, each with a remove button, and a field that adds one.
import { type FormEvent, type ReactNode, useState } from 'react';

export interface EntryListProps {
  /** The add field's name. */
  name: string;
  entries: readonly string[];
  placeholder: string;
  /** Shown when there are no entries. */
  emptyText?: string;
  /** Adds the typed text; false keeps it in the field. */
  onAdd(text: string): boolean;
  onRemove(index: number): void;
  /** What is shown for an entry; the entry itself by default. */
  render?(entry: string, index: number): ReactNode;
  /** Beside the add field. */
  extra?: ReactNode;
}

export function EntryList(props: EntryListProps) {
  const [text, setText] = useState('');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (props.onAdd(text)) setText('');
  };
  return (
    <div className="entry-list" data-list={props.name}>
      {props.entries.length === 0 && props.emptyText && (
        <p className="entry-list__empty">{props.emptyText}</p>
      )}
      <ul>
        {props.entries.map((entry, index) => (
          <li key={`${index}:${entry}`} data-entry={entry}>
            {props.render ? props.render(entry, index) : <span>{entry}</span>}
            <button
              type="button"
              aria-label={`Remove ${entry}`}
              onClick={() => props.onRemove(index)}
            >
              Remove
            </button>
          </li>
        ))}
      </ul>
      <form className="entry-list__add" onSubmit={submit}>
        <input
          name={props.name}
          value={text}
          placeholder={props.placeholder}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="submit">Add</button>
        {props.extra}
      </form>
    </div>
  );
}
