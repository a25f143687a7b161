// A playbook's revisions, newest first, each restorable.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { listPlaybookRevisions, restorePlaybookRevision, type PlaybookRevision } from './playbook-revisions';

const REASONS = { refinement_accept: 'Before an accepted refinement', rollback: 'Before a rollback' } as const;

export function PlaybookRevisionHistory(props: {
  playbookId: string;
  /** Changes whenever the playbook may have a new revision. */
  version?: string;
  onRestored?: () => void;
}) {
  const [revisions, setRevisions] = useState<PlaybookRevision[] | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const reload = () =>
    listPlaybookRevisions(props.playbookId).then(setRevisions, (error: unknown) => setNotice(errorMessage(error)));
  useEffect(() => {
    void reload();
  }, [props.playbookId, props.version]);
  const restore = (revision: PlaybookRevision) => {
    setBusy(true);
    restorePlaybookRevision(revision.id)
      .then(() => {
        setNotice(`Restored revision ${revision.revisionNumber}.`);
        props.onRestored?.();
      })
      .catch((error: unknown) => setNotice(errorMessage(error)))
      .finally(() => {
        setBusy(false);
        void reload();
      });
  };
  return (
    <section className="playbook-revisions" aria-label="Revision history">
      <h4>Revision history</h4>
      {notice && <p className="playbook-revisions__notice">{notice}</p>}
      <ol>
        {(revisions ?? []).map((revision) => (
          <li key={revision.id} data-revision={revision.revisionNumber}>
            {`Revision ${revision.revisionNumber} · ${REASONS[revision.reason] ?? revision.reason}`}
            <span className="playbook-revisions__time">{` · ${revision.createdAt}`}</span>
            <button type="button" disabled={busy} onClick={() => restore(revision)}>
              Restore
            </button>
          </li>
        ))}
      </ol>
    </section>
  );
}
