// A hidden text (a sign-in code or a recovery key) with its show/hide toggle and, read-only,
// a copy button.
import { useState } from 'react';

interface SecretFieldProps {
  label: string;
  /** "sign-in code" or "recovery key": names the show and hide buttons. */
  noun: string;
  value: string;
  onChange?: (value: string) => void;
  onEnter?: () => void;
  copyLabel?: string;
  copiedLabel?: string;
}

export function SecretField(props: SecretFieldProps) {
  const [shown, setShown] = useState(false);
  const [copied, setCopied] = useState(false);
  const copy = () => {
    void navigator.clipboard?.writeText(props.value).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    });
  };
  return (
    <div className="secret-field">
      <input
        type={shown ? 'text' : 'password'}
        aria-label={props.label}
        placeholder={props.label}
        value={props.value}
        readOnly={!props.onChange}
        onChange={(event) => props.onChange?.(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') props.onEnter?.();
        }}
      />
      <button type="button" onClick={() => setShown(!shown)}>
        {shown ? `Hide ${props.noun}` : `Show ${props.noun}`}
      </button>
      {props.copyLabel && (
        <button type="button" onClick={copy}>
          {copied ? props.copiedLabel : props.copyLabel}
        </button>
      )}
    </div>
  );
}
