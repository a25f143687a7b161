// One installed extension: its trust, status and permissions, and the user's decisions on it.
import { useState } from 'react';
import { ClassifierModels } from './ClassifierModels';
import { ExtensionLog } from './ExtensionLog';
import type { ExtensionPermission } from '../extension-records/manifest/permissions';
import { SettingsPanel } from './settings/SettingsPanel';
import type { ExtensionRecord, GrantState } from '../extension-records/records';
import { extensionStatus, trustBadge } from './registry/status';
import { RATING_VALUES } from './catalog/ratings';
import { PERMISSION_LABELS } from './runtime/permission-labels';

const STATUS_LABELS = {
  disabled: 'Disabled',
  blocked: 'Blocked',
  review: 'Needs review',
  error: 'Error',
  ready: 'Ready',
} as const;

export function removeQuestion(name: string): string {
  return `Remove ${name}? Its settings and stored data are deleted with it. This can't be undone.`;
}

export interface CardActions {
  decide(permissions: ExtensionPermission[], state: GrantState): void;
  setEnabled(enabled: boolean): void;
  remove(): void;
  /** Signs the package with the signed-in account and saves it for publishing. */
  sign(): void;
  rate(rating: number): void;
}

export function ExtensionCard(props: {
  record: ExtensionRecord;
  selected: boolean;
  onSelect(selected: boolean): void;
  actions: CardActions;
  /** The signed-in user's facts for this extension; null when nobody is signed in. */
  account: { rating: number | null } | null;
}) {
  const { record, actions } = props;
  const { manifest } = record;
  const status = extensionStatus(record);
  const trust = trustBadge(record.trustLevel);
  const [confirmingRemove, setConfirmingRemove] = useState(false);
  const undecided = record.permissions.filter((grant) => grant.state !== 'granted').map((grant) => grant.id);
  return (
    <article className="extension-card" data-extension={record.id} data-status={status}>
      <header className="extension-card__header">
        <input
          type="checkbox"
          aria-label={`Select ${manifest.name}`}
          checked={props.selected}
          onChange={(event) => props.onSelect(event.target.checked)}
        />
        <h3>{manifest.name}</h3>
        <span className="extension-card__version">{manifest.version}</span>
        <span className="extension-card__status">{STATUS_LABELS[status]}</span>
      </header>
      <p>{manifest.description}</p>
      <p className="extension-card__trust" data-trust={record.trustLevel} title={trust.detail}>
        <strong>{trust.label}</strong> {trust.detail}
      </p>
      {record.lastError ? <p className="extension-card__error">{record.lastError}</p> : null}
      <section className="extension-card__permissions" aria-label={`Permissions of ${manifest.name}`}>
        <h4>Permissions</h4>
        {record.permissions.length === 0 ? <p className="muted">No permissions requested.</p> : null}
        <ul>
          {record.permissions.map((grant) => (
            <li key={grant.id} data-permission={grant.id} data-state={grant.state}>
              <span className="extension-card__permission" title={grant.id}>
                {PERMISSION_LABELS[grant.id] ?? grant.id}
              </span>
              {grant.required ? null : <span className="muted"> (optional)</span>}
              {grant.reason ? <span className="extension-card__reason"> — {grant.reason}</span> : null}
              <span className="extension-card__grant"> {grant.state}</span>
              <button type="button" disabled={grant.state === 'granted'} onClick={() => actions.decide([grant.id], 'granted')}>
                Allow
              </button>
              <button type="button" disabled={grant.state === 'denied'} onClick={() => actions.decide([grant.id], 'denied')}>
                Deny
              </button>
            </li>
          ))}
        </ul>
        {undecided.length > 1 ? (
          <button type="button" onClick={() => actions.decide(undecided, 'granted')}>
            Allow all
          </button>
        ) : null}
      </section>
      <ClassifierModels extensionId={record.id} />
      <SettingsPanel record={record} />
      <ExtensionLog id={record.id} area="activity" />
      <ExtensionLog id={record.id} area="logs" />
      <footer className="extension-card__actions">
        <button type="button" onClick={() => actions.setEnabled(!record.enabled)}>
          {record.enabled ? 'Disable' : 'Enable'}
        </button>
        {props.account && (
          <button type="button" onClick={actions.sign}>
            Sign for publishing
          </button>
        )}
        {props.account && record.installSource.kind === 'marketplace' && (
          <label className="extension-card__rating">
            Your rating{' '}
            <select
              name="extension-rating"
              value={props.account.rating ?? ''}
              onChange={(event) => event.target.value && actions.rate(Number(event.target.value))}
            >
              <option value="">Not rated</option>
              {RATING_VALUES.map((value) => (
                <option key={value} value={value}>
                  {value} of 5
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" className="danger" disabled={confirmingRemove} onClick={() => setConfirmingRemove(true)}>
          Remove
        </button>
      </footer>
      {confirmingRemove && (
        <div className="extension-card__confirm" role="alertdialog" aria-label={`Remove ${manifest.name}?`}>
          <p>{removeQuestion(manifest.name)}</p>
          <button type="button" onClick={() => setConfirmingRemove(false)}>
            Cancel
          </button>
          <button type="button" className="danger" onClick={actions.remove}>
            Remove extension
          </button>
        </div>
      )}
    </article>
  );
}
