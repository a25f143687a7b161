// The Discover view: the catalogue searched, filtered and sorted, with install buttons; an entry
// with a theme is added and applied in one click.
import { useEffect, useMemo, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { AddEntryButton } from './catalog/AddEntryButton';
import { type CatalogEntry, entryContributesTheme, listCatalog } from './catalog/catalog-client';
import { CATALOG_PAGE, type CatalogSort, viewCatalog } from './catalog/catalog-search';

export function CatalogView(props: {
  installedIds: ReadonlySet<string>;
  onInstall(id: string): void;
  onBulkInstall(ids: string[]): void;
}) {
  const [entries, setEntries] = useState<CatalogEntry[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState<CatalogSort>('downloads');
  const [shown, setShown] = useState(CATALOG_PAGE);

  useEffect(() => {
    listCatalog()
      .then(setEntries)
      .catch((error: unknown) => setFailure(errorMessage(error)));
  }, []);

  const visible = useMemo(
    () => viewCatalog(entries ?? [], { query, category: '', installed: 'all', sort }, props.installedIds),
    [entries, query, sort, props.installedIds],
  );
  const notInstalled = visible.filter((entry) => !props.installedIds.has(entry.id)).map((entry) => entry.id);

  if (failure) return <p className="extensions-catalog__failure">{failure}</p>;
  if (!entries) return <p className="muted">Loading the extension catalog…</p>;
  return (
    <section className="extensions-catalog" aria-label="Discover extensions">
      <div className="extensions-screen__toolbar">
        <input type="search" placeholder="Search extensions" value={query} onChange={(event) => setQuery(event.target.value)} />
        <select value={sort} onChange={(event) => setSort(event.target.value as CatalogSort)}>
          <option value="downloads">Most downloaded</option>
          <option value="rating">Top rated</option>
          <option value="newest">Newest</option>
          <option value="name">Name</option>
        </select>
        <button type="button" disabled={notInstalled.length === 0} onClick={() => props.onBulkInstall(notInstalled)}>
          Install all shown
        </button>
      </div>
      <ul>
        {visible.slice(0, shown).map((entry) => (
          <li key={entry.id} className="extensions-catalog__entry" data-extension={entry.id}>
            <strong>{entry.name}</strong> <span className="muted">{entry.version}</span>
            <p>{entry.description}</p>
            {entryContributesTheme(entry) ? (
              <AddEntryButton entry={entry} failureClassName="extensions-catalog__failure" />
            ) : props.installedIds.has(entry.id) ? (
              <span className="muted">Installed</span>
            ) : (
              <button type="button" onClick={() => props.onInstall(entry.id)}>
                Install
              </button>
            )}
          </li>
        ))}
      </ul>
      {visible.length > shown ? (
        <button type="button" onClick={() => setShown((count) => count + CATALOG_PAGE)}>
          Show more
        </button>
      ) : null}
    </section>
  );
}
