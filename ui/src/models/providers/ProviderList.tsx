import { Fragment, type ReactNode, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { maskSecret } from '../../data/secrets';
import type { ProviderConfig } from './provider-types';
import { useProvidersStore } from './providers-store';
import { REMOVE_PROVIDER_DETAIL, removeProviderQuestion } from './remove-provider';
import { setupOptionOf } from './setup-options';
import './providers.css';

export interface ProviderListProps {
  onEdit?: (provider: ProviderConfig) => void;
  /** The provider being edited, whose `editor` opens right under its row. */
  editingId?: string | null;
  editor?: ReactNode;
}

/** What a row shows under the provider's name; keys only ever masked. */
export function providerSubtitle(provider: ProviderConfig): string {
  const option = setupOptionOf(provider);
  const masked = maskSecret(provider.apiKey);
  if (option.hidesBaseUrl) return masked || 'API key not set';
  if (option.asksForKey && masked) return masked;
  return provider.baseUrl;
}

function moved(ids: string[], from: string, to: string): string[] {
  const next = ids.filter((id) => id !== from);
  next.splice(next.indexOf(to) + (ids.indexOf(from) < ids.indexOf(to) ? 1 : 0), 0, from);
  return next;
}

/** The stored providers, reorderable by dragging; the promotional provider is never listed. */
export function ProviderList({ onEdit, editingId, editor }: ProviderListProps) {
  const providers = useProvidersStore((state) => state.persistedProviders);
  const [dragged, setDragged] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  const run = (action: () => Promise<void>) => {
    setError(null);
    action().catch((failure: unknown) => setError(errorMessage(failure)));
  };
  const store = () => useProvidersStore.getState();

  return (
    <div className="provider-list">
      {error && (
        <p className="provider-form-error" role="alert">
          {error}
        </p>
      )}
      <ul>
        {providers.map((provider) => (
          <Fragment key={provider.id}>
            <li
              className="provider-row"
              draggable
              onDragStart={() => setDragged(provider.id)}
              onDragOver={(event) => event.preventDefault()}
              onDrop={() => {
                if (dragged && dragged !== provider.id) {
                  const order = moved(
                    providers.map((p) => p.id),
                    dragged,
                    provider.id,
                  );
                  run(() => store().reorderProviders(order));
                }
                setDragged(null);
              }}
            >
              <div className="provider-row-text">
                <span className="provider-row-label">
                  {setupOptionOf(provider).label}
                  {provider.hidden && <span className="provider-row-hidden"> Hidden</span>}
                </span>
                <span className="provider-row-name">{provider.name}</span>
                <span className="provider-row-subtitle">{providerSubtitle(provider)}</span>
              </div>
              <div className="provider-row-actions">
                <button
                  type="button"
                  role="switch"
                  aria-checked={!provider.hidden}
                  title={provider.hidden ? 'Show in model pickers' : 'Hide from model pickers'}
                  aria-label={provider.hidden ? 'Show in model pickers' : 'Hide from model pickers'}
                  onClick={() =>
                    run(() => store().setProviderHidden(provider.id, !provider.hidden))
                  }
                >
                  {provider.hidden ? 'Show' : 'Hide'}
                </button>
                {onEdit && (
                  <button type="button" onClick={() => onEdit(provider)}>
                    Edit
                  </button>
                )}
                <button type="button" onClick={() => setRemoving(provider.id)}>
                  Remove
                </button>
              </div>
            </li>
            {provider.id === removing && (
              <li
                className="provider-row-confirm"
                role="alertdialog"
                aria-label={removeProviderQuestion(provider)}
              >
                <strong>{removeProviderQuestion(provider)}</strong>
                <p>{REMOVE_PROVIDER_DETAIL}</p>
                <button type="button" onClick={() => setRemoving(null)}>
                  Cancel
                </button>
                <button
                  type="button"
                  onClick={() => {
                    setRemoving(null);
                    run(() => store().removeProvider(provider.id));
                  }}
                >
                  Remove provider
                </button>
              </li>
            )}
            {provider.id === editingId && <li className="provider-row-editor">{editor}</li>}
          </Fragment>
        ))}
      </ul>
    </div>
  );
}
