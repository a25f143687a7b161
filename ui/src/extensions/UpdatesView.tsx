// The Updates view: catalogue-installed extensions with a newer catalogue version.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { type CatalogEntry, listCatalog } from './catalog/catalog-client';
import { availableUpdates } from './catalog/updates';
import type { ExtensionRecord } from '../extension-records/records';

export function UpdatesView(props: {
  records: readonly ExtensionRecord[];
  onUpdate(ids: string[]): void;
}) {
  const [catalog, setCatalog] = useState<CatalogEntry[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    listCatalog()
      .then(setCatalog)
      .catch((error: unknown) => setFailure(errorMessage(error)));
  }, []);
  if (failure) return <p className="extensions-catalog__failure">{failure}</p>;
  if (!catalog) return <p className="muted">Checking for updates…</p>;
  const updates = availableUpdates(props.records, catalog);
  if (updates.length === 0) return <p className="extensions-updates__none">All extensions are up to date.</p>;
  return (
    <section className="extensions-updates" aria-label="Extension updates">
      <button type="button" onClick={() => props.onUpdate(updates.map(({ record }) => record.id))}>
        Update all
      </button>
      <ul>
        {updates.map(({ record, entry }) => (
          <li key={record.id} data-extension={record.id}>
            <strong>{record.manifest.name}</strong> {record.manifest.version} → {entry.version}
            <button type="button" onClick={() => props.onUpdate([record.id])}>
              Update
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
