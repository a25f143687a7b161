import type { ReactNode } from 'react';
import './providers.css';

/** One labelled input of a provider's settings, with its problem beside the label. */
export function ProviderField(props: {
  label: string;
  problem?: string | null;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <label className="provider-field">
      <span className="provider-field-label">
        {props.label}
        {props.problem && <span className="provider-field-problem"> {props.problem}</span>}
      </span>
      {props.children}
      {props.hint && <span className="provider-field-hint">{props.hint}</span>}
    </label>
  );
}
