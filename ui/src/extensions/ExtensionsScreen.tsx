// The Extensions dashboard: installed extensions with their trust, permissions and decisions,
// installing from a file, a folder or the catalogue, updates, bulk actions with progress, and
// building a new extension in a chat.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useCloudAccount } from '../account';
import { errorMessage, invoke } from '../lib/backend';
import { pickFolder } from '../lib/folder-dialog';
import { type BulkKind, type BulkProgress, progressText, runBulk } from './bulk-actions';
import { BUILD_IDEAS, type BuildIdea, startBuildChat } from './build-with-chat';
import { CatalogView } from './CatalogView';
import { useCatalogLinkStore } from './catalog/catalog-link-store';
import { ExtensionCard } from './ExtensionCard';
import { UpdatesView } from './UpdatesView';
import type { InstallResult } from './registry/install';
import { installFromCatalog, installFromFile, installFromFolder } from './registry/install-sources';
import { removeExtension, setExtensionEnabled, setPermissionStates } from './registry/manage';
import { type ExtensionRecord, isActive } from '../extension-records/records';
import { type InstalledSort, installedMessage, sortInstalled } from './registry/status';
import { useExtensions } from './use-extensions';
import { useMyRatings } from './catalog/use-ratings';
import { signForPublishing } from './publishing/publish';
import { AuthoringApplicationPanel } from './publishing/AuthoringApplicationPanel';
import './extensions.css';

type Tab = 'installed' | 'discover' | 'updates';

async function pickPackageFile(): Promise<string | null> {
  const picked = await invoke('plugin:dialog|open', {
    options: {
      title: 'Install an extension',
      defaultPath: await invoke('get_home_dir'),
      multiple: false,
      filters: [{ name: 'Extension package', extensions: ['zip'] }],
    },
  });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

export function ExtensionsScreen(props: { onOpenChat(): void }) {
  const records = useExtensions();
  const [tab, setTab] = useState<Tab>('installed');
  const linkedEntry = useCatalogLinkStore((state) => state.entryId);
  useEffect(() => {
    if (linkedEntry === null) return;
    setTab('discover');
    useCatalogLinkStore.getState().clear();
  }, [linkedEntry]);
  // Ratings, signing and the authoring application need the account's session.
  useEffect(() => void useCloudAccount.getState().load(), []);
  const [sort, setSort] = useState<InstalledSort>('installed');
  const [notice, setNotice] = useState<{ text: string; failed: boolean } | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [progress, setProgress] = useState<BulkProgress | null>(null);
  const buildWithChat = (idea?: BuildIdea) =>
    void startBuildChat(idea)
      .then((outcome) => (outcome === 'chat' ? props.onOpenChat() : setNotice({ text: 'The prompt was copied. Paste it into a chat to start.', failed: false })))
      .catch((error: unknown) => setNotice({ text: errorMessage(error), failed: true }));

  const report = useCallback((result: InstallResult) => {
    if (result.ok) setNotice({ text: installedMessage([result.value.extension], isActive), failed: false });
    else setNotice({ text: result.errors[0]?.message ?? 'The extension could not be installed.', failed: true });
  }, []);

  const attempt = useCallback((work: Promise<unknown>) => {
    work.catch((error: unknown) => setNotice({ text: errorMessage(error), failed: true }));
  }, []);

  const install = (source: () => Promise<InstallResult | null>) => {
    attempt(source().then((result) => result && report(result)));
  };

  const bulk = (kind: BulkKind, ids: string[], action: (id: string) => Promise<void>, onDone?: () => void) => {
    attempt(
      runBulk(kind, ids, action, setProgress).then((failures) => {
        setProgress(null);
        setSelected(new Set());
        onDone?.();
        if (failures.length > 0) setNotice({ text: errorMessage(failures[0]!.error), failed: true });
      }),
    );
  };

  // Installs or updates from the catalogue one after another and reports them together.
  const bulkFromCatalog = (kind: 'install' | 'update', ids: string[]) => {
    const installed: ExtensionRecord[] = [];
    const installOne = async (id: string) => {
      const result = await installFromCatalog(id);
      if (!result.ok) throw new Error(result.errors[0]?.message ?? 'The extension could not be installed.');
      installed.push(result.value.extension);
    };
    bulk(kind, ids, installOne, () => {
      if (installed.length > 0) setNotice({ text: installedMessage(installed, isActive), failed: false });
    });
  };

  const { signedIn, ratings, rate } = useMyRatings();
  const actionsFor = (record: ExtensionRecord) => ({
    sign: () =>
      attempt(
        signForPublishing(record).then(
          (path) => path && setNotice({ text: `${record.manifest.name} was signed and saved to ${path}.`, failed: false }),
        ),
      ),
    rate: (rating: number) =>
      attempt(rate(record.id, rating).then(() => setNotice({ text: `You rated ${record.manifest.name} ${rating} of 5.`, failed: false }))),
    decide: (permissions: Parameters<typeof setPermissionStates>[1], state: Parameters<typeof setPermissionStates>[2]) =>
      attempt(setPermissionStates(record.id, permissions, state)),
    setEnabled: (enabled: boolean) => attempt(setExtensionEnabled(record.id, enabled)),
    remove: () =>
      attempt(
        removeExtension(record.id).then(() => setNotice({ text: `${record.manifest.name} was removed.`, failed: false })),
      ),
  });

  const sorted = useMemo(() => sortInstalled(records ?? [], sort), [records, sort]);
  const installedIds = useMemo(() => new Set((records ?? []).map((record) => record.id)), [records]);

  return (
    <section className="extensions-screen" aria-label="Extensions">
      <header className="extensions-screen__header">
        <h2>Extensions</h2>
        <nav className="extensions-screen__tabs">
          <button type="button" aria-pressed={tab === 'installed'} onClick={() => setTab('installed')}>
            Installed
          </button>
          <button type="button" aria-pressed={tab === 'discover'} onClick={() => setTab('discover')}>
            Discover
          </button>
          <button type="button" aria-pressed={tab === 'updates'} onClick={() => setTab('updates')}>
            Updates
          </button>
        </nav>
        <button type="button" onClick={() => install(async () => {
          const path = await pickPackageFile();
          return path ? installFromFile(path) : null;
        })}>
          Install from file…
        </button>
        <button type="button" onClick={() => install(async () => {
          const path = await pickFolder('Install an extension folder');
          return path ? installFromFolder(path) : null;
        })}>
          Install from folder…
        </button>
        <button type="button" onClick={() => buildWithChat()}>
          Build with chat
        </button>
        <details className="extensions-screen__ideas">
          <summary>Ideas to build</summary>
          <ul>
            {BUILD_IDEAS.map((idea) => (
              <li key={idea.id} data-idea={idea.id}>
                <button type="button" title={idea.prompt} onClick={() => buildWithChat(idea)}>
                  {idea.title}
                </button>
              </li>
            ))}
          </ul>
        </details>
      </header>
      {notice ? (
        <p className={notice.failed ? 'extensions-screen__notice extensions-screen__notice--failed' : 'extensions-screen__notice'}>
          {notice.text}
        </p>
      ) : null}
      {progress ? (
        <div className="extensions-screen__progress" role="dialog" aria-label={progress.title}>
          <h3>{progress.title}</h3>
          <progress max={progress.total} value={progress.completed} />
          <span>{progressText(progress)}</span>
        </div>
      ) : null}
      {tab === 'updates' ? (
        <UpdatesView
          records={records ?? []}
          onUpdate={(ids) => bulkFromCatalog('update', ids)}
        />
      ) : tab === 'discover' ? (
        <CatalogView
          installedIds={installedIds}
          onInstall={(id) => install(() => installFromCatalog(id))}
          onBulkInstall={(ids) => bulkFromCatalog('install', ids)}
        />
      ) : (
        <>
          <div className="extensions-screen__toolbar">
            <label>
              Sort{' '}
              <select value={sort} onChange={(event) => setSort(event.target.value as InstalledSort)}>
                <option value="installed">Recently installed</option>
                <option value="name">Name</option>
                <option value="status">Status</option>
              </select>
            </label>
            <button
              type="button"
              disabled={selected.size === 0}
              onClick={() => bulk('remove', [...selected], removeExtension)}
            >
              Remove selected
            </button>
          </div>
          <AuthoringApplicationPanel />
          {records !== null && records.length === 0 ? (
            <p className="extensions-screen__empty">No extensions installed yet.</p>
          ) : null}
          {sorted.map((record) => (
            <ExtensionCard
              key={record.id}
              record={record}
              selected={selected.has(record.id)}
              onSelect={(on) =>
                setSelected((current) => {
                  const next = new Set(current);
                  if (on) next.add(record.id);
                  else next.delete(record.id);
                  return next;
                })
              }
              actions={actionsFor(record)}
              account={signedIn ? { rating: ratings[record.id] ?? null } : null}
            />
          ))}
        </>
      )}
    </section>
  );
}
