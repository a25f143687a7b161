// A pack's revisions, newest first, each with its reason and time.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { screenTime } from '../lib/screen-time';
import { listPackRevisionHistory, type MemoryPackRevision } from './memory-packs';

export function PackRevisionHistory(props: { packId: string; currentRevision: number | null }) {
  const [revisions, setRevisions] = useState<MemoryPackRevision[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    listPackRevisionHistory(props.packId).then(setRevisions, (error: unknown) => setFailure(errorMessage(error)));
  }, [props.packId, props.currentRevision]);
  if (failure) return <p className="memory-bank__error">{failure}</p>;
  if (!revisions) return null;
  return (
    <ol className="memory-bank__history" aria-label="Revision history">
      {revisions.map((revision) => (
        <li key={revision.id} data-revision={revision.revision_number}>
          {`Revision ${revision.revision_number}`}
          {revision.revision_reason ? ` · ${revision.revision_reason}` : ''}
          {' · '}
          <time className="memory-bank__time" dateTime={revision.created_at}>
            {screenTime(revision.created_at)}
          </time>
        </li>
      ))}
    </ol>
  );
}
