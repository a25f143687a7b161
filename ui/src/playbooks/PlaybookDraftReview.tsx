// The review of a drafted playbook: name, description and instructions editable, personal scope
// preselected, saved only when the user says so.
import { useState } from 'react';
import { errorMessage } from '../lib/backend';
import type { PlaybookDraftContent } from './playbook-snapshot';
import type { Playbook, PlaybookScope } from './playbook-types';
import type { SavedDraft } from './teach-flow';
import './playbook-teaching.css';

export function PlaybookDraftReview(props: {
  draft: PlaybookDraftContent;
  /** Offered as the workspace scope when known. */
  workspacePath: string | null;
  /** Why the draft is the fallback one, when it is. */
  notice: string | null;
  onSave: (reviewed: SavedDraft) => Promise<Playbook>;
  /** The saved playbook, or null when the review was left. */
  onDone: (saved: Playbook | null) => void;
}) {
  const [draft, setDraft] = useState<PlaybookDraftContent>(props.draft);
  const [scope, setScope] = useState<PlaybookScope>('personal');
  const [failure, setFailure] = useState<string | null>(null);
  const { workspacePath } = props;
  const save = () => {
    setFailure(null);
    props.onSave({ draft, scopeType: scope, workspacePath: scope === 'workspace' ? workspacePath : null }).then(
      (playbook) => props.onDone(playbook),
      (error: unknown) => setFailure(errorMessage(error)),
    );
  };
  return (
    <section className="playbook-teach__review" role="dialog" aria-label="Playbook draft ready">
      <h3>Playbook draft ready</h3>
      {props.notice && <p className="playbook-teach__fallback">{props.notice}</p>}
      <label>
        Name
        <input
          type="text"
          name="playbook-name"
          value={draft.name}
          onChange={(event) => setDraft({ ...draft, name: event.target.value })}
        />
      </label>
      <label>
        Description
        <textarea
          name="playbook-description"
          value={draft.description}
          onChange={(event) => setDraft({ ...draft, description: event.target.value })}
        />
      </label>
      <label>
        Instructions
        <textarea
          name="playbook-body"
          rows={8}
          value={draft.bodyMarkdown}
          onChange={(event) => setDraft({ ...draft, bodyMarkdown: event.target.value })}
        />
      </label>
      <fieldset>
        <label>
          <input type="radio" checked={scope === 'personal'} onChange={() => setScope('personal')} />
          Personal
        </label>
        {workspacePath && (
          <label>
            <input type="radio" checked={scope === 'workspace'} onChange={() => setScope('workspace')} />
            {`This workspace (${workspacePath})`}
          </label>
        )}
      </fieldset>
      {failure && <p role="alert">{failure}</p>}
      <button type="button" onClick={save}>
        Save Playbook
      </button>
      <button type="button" onClick={() => props.onDone(null)}>
        Not now
      </button>
    </section>
  );
}
