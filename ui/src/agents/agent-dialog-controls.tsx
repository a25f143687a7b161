// The agent dialog's controls: a choice button, a switch with its hint or lock, a labelled field.
import type { ReactNode } from 'react';

export function Choice(props: {
  label: string;
  hint: string;
  /** A second line under the hint. */
  detail?: string;
  selected: boolean;
  disabled?: boolean;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      className="agent-choice"
      aria-pressed={props.selected}
      disabled={props.disabled}
      title={props.hint}
      onClick={props.onChoose}
    >
      <span className="agent-choice__label">{props.label}</span>
      <span className="agent-choice__hint">{props.hint}</span>
      {props.detail && <span className="agent-choice__detail">{props.detail}</span>}
    </button>
  );
}

export function Switch(props: {
  name: string;
  label: string;
  hint: string;
  checked: boolean;
  lock?: string | null;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="agent-switch">
      <input
        type="checkbox"
        name={props.name}
        checked={props.checked}
        disabled={props.disabled || Boolean(props.lock)}
        onChange={(event) => props.onChange(event.target.checked)}
      />
      <span>{props.label}</span>
      <span className="agent-field__hint">{props.lock || props.hint}</span>
    </label>
  );
}

export function Field(props: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="agent-field">
      <span>{props.label}</span>
      {props.children}
      {props.hint && <span className="agent-field__hint">{props.hint}</span>}
    </label>
  );
}
